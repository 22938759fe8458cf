#include "platform/jitter_queue.h"

#include <algorithm>
#include <cstring>

namespace kiv {

JitterQueue::JitterQueue(std::uint32_t channels, Sizes sizes)
    : channels_(channels),
      sizes_(sizes),
      prime_(std::min(sizes.prime, sizes.capacity)),
      samples_(static_cast<std::size_t>(sizes.capacity) * channels, 0.0f) {
    sizes_.largestPrime = std::clamp(sizes_.largestPrime, prime_, sizes_.capacity);
}

void JitterQueue::push(const float* interleaved, std::uint32_t frames) {
    if (sizes_.capacity == 0) return;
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
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        float* slot = &samples_[((readFrame_ + count_ + frame) % capacity) * channels_];
        if (interleaved) std::memcpy(slot, interleaved + static_cast<std::size_t>(frame) * channels_, channels_ * sizeof(float));
        else std::fill(slot, slot + channels_, 0.0f);
    }
    count_ += frames;
}

std::uint32_t JitterQueue::addInto(float* mixed, std::uint32_t frames) {
    if (!primed_ && count_ >= prime_ && count_ > 0) primed_ = true;
    if (!primed_ && !ended_) {
        if (ranDry_) drySpell_ = std::min(drySpell_ + frames, sizes_.pause + 1);
        return 0;
    }
    const std::uint32_t taken = std::min(frames, count_);
    for (std::uint32_t frame = 0; frame < taken; ++frame) {
        const float* slot = &samples_[((readFrame_ + frame) % sizes_.capacity) * channels_];
        float* out = mixed + static_cast<std::size_t>(frame) * channels_;
        for (std::uint32_t channel = 0; channel < channels_; ++channel) out[channel] += slot[channel];
    }
    skip(taken);
    if (taken < frames && !ended_) {
        primed_ = false;
        ranDry_ = true;
        drySpell_ = frames - taken;
    }
    if (count_ > prime_ + sizes_.slack) skip(count_ - prime_);
    return taken;
}

void JitterQueue::skip(std::uint32_t frames) {
    readFrame_ += frames;
    count_ -= frames;
}

}  // namespace kiv
