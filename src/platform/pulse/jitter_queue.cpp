/*
 * Holds interleaved frames in a fixed ring between a producer calling push and a mixer calling
 * addInto. push writes behind the queued frames, while addInto sums from the front once the queue
 * is primed. Both move the front with skip, and the dry spell addInto measures is what push uses
 * to raise the prime. Nothing here locks, so the calls must not overlap.
 */
#include "platform/pulse/jitter_queue.h"

#include <algorithm>

namespace kiv {

JitterQueue::JitterQueue(std::uint32_t channels, Sizes sizes)
    : channels_(channels),
      sizes_(sizes),
      prime_(std::min(sizes.prime, sizes.capacity)),
      samples_(static_cast<std::size_t>(sizes.capacity) * channels, 0.0f) {
    // A largestPrime left at 0 becomes the starting prime, which keeps the prime fixed.
    sizes_.largestPrime = std::clamp(sizes_.largestPrime, prime_, sizes_.capacity);
}

void JitterQueue::push(const float* interleaved, std::uint32_t frames) {
    if (sizes_.capacity == 0) return;
    // Growth counts from the configured prime, not the current one: prime 480 and a spell of 120
    // give 600, and a later spell of 100 leaves 600.
    if (ranDry_ && drySpell_ <= sizes_.pause)
        prime_ = std::min(std::max(prime_, sizes_.prime + drySpell_), sizes_.largestPrime);
    ranDry_ = false;
    drySpell_ = 0;
    const std::uint32_t capacity = sizes_.capacity;
    if (frames > capacity) {
        if (interleaved) interleaved += static_cast<std::size_t>(frames - capacity) * channels_;
        skip(count_);
        frames = capacity;
    }
    if (count_ + frames > capacity) skip(count_ + frames - capacity);
    // At most two stretches: up to the end of the storage, then from its start.
    const auto start = static_cast<std::uint32_t>((readFrame_ + count_) % capacity);
    // With capacity 10, start 8 and 5 frames, 2 go to slots 8 and 9 and 3 to slot 0 on.
    const std::uint32_t first = std::min(frames, capacity - start);
    store(start, interleaved, first);
    store(0, interleaved ? interleaved + static_cast<std::size_t>(first) * channels_ : nullptr, frames - first);
    count_ += frames;
}

std::uint32_t JitterQueue::addInto(float* mixed, std::uint32_t frames) {
    if (!primed_ && count_ >= prime_ && count_ > 0) primed_ = true;
    if (!primed_ && !ended_) {
        // One past the pause is enough for push to treat the stream as stopped.
        if (ranDry_) drySpell_ = std::min(drySpell_ + frames, sizes_.pause + 1);
        return 0;
    }
    const std::uint32_t taken = std::min(frames, count_);
    if (taken > 0) {
        const auto start = static_cast<std::uint32_t>(readFrame_ % sizes_.capacity);
        const std::uint32_t first = std::min(taken, sizes_.capacity - start);
        addStretch(mixed, start, first);
        addStretch(mixed + static_cast<std::size_t>(first) * channels_, 0, taken - first);
    }
    skip(taken);
    if (taken < frames && !ended_) {
        primed_ = false;
        ranDry_ = true;
        drySpell_ = frames - taken;
    }
    // With prime 480 and slack 240, 800 queued frames lose the oldest 320.
    if (count_ > prime_ + sizes_.slack) skip(count_ - prime_);
    return taken;
}

void JitterQueue::store(std::uint32_t slot, const float* interleaved, std::uint32_t frames) {
    float* to = samples_.data() + static_cast<std::size_t>(slot) * channels_;
    const std::size_t values = static_cast<std::size_t>(frames) * channels_;
    if (interleaved) std::copy_n(interleaved, values, to);
    else std::fill_n(to, values, 0.0f);
}

void JitterQueue::addStretch(float* mixed, std::uint32_t slot, std::uint32_t frames) const {
    const float* from = samples_.data() + static_cast<std::size_t>(slot) * channels_;
    const std::size_t values = static_cast<std::size_t>(frames) * channels_;
    for (std::size_t i = 0; i < values; ++i) mixed[i] += from[i];
}

void JitterQueue::skip(std::uint32_t frames) {
    // The position only counts up; users of it take it modulo the capacity.
    readFrame_ += frames;
    count_ -= frames;
}

}  // namespace kiv
