/*
 * Carries mono audio to readers in three steps: append mixes into pending_, judgeWindow moves a
 * full window to staged_, and publish copies staged_ into the ring samples_ under lock_. Readers
 * take the same lock and copy out of the ring. kept_ only grows, so a sample's number gives its
 * place in the ring and tells recentFrom what to hand out.
 */
#include "analysis/live_audio.h"

#include <algorithm>
#include <utility>

namespace kiv {
namespace {

constexpr std::int64_t stagedWindows = 50;

}  // namespace

LiveAudio::LiveAudio(double sampleRate)
    : sampleRate_(sampleRate),
      windowFrames_(std::max<std::int64_t>(1, static_cast<std::int64_t>(0.02 * sampleRate))),
      keptSamples_(std::max<std::int64_t>(1, static_cast<std::int64_t>(30 * sampleRate))),
      samples_(static_cast<std::size_t>(keptSamples_)) {
    pending_.reserve(static_cast<std::size_t>(windowFrames_));
    staged_.reserve(static_cast<std::size_t>(stagedWindows * windowFrames_));
}

void LiveAudio::append(const float* interleaved, std::int64_t frames) {
    for (std::int64_t i = 0; i < frames; ++i) {
        // A window may span several calls; samples that do not fill one yet stay in pending_,
        // unseen by readers.
        pending_.push_back((interleaved[2 * i] + interleaved[2 * i + 1]) * 0.5f);
        if (static_cast<std::int64_t>(pending_.size()) == windowFrames_) judgeWindow();
    }
}

void LiveAudio::judgeWindow() {
    float sum = 0;
    for (float s : pending_) sum += s * s;
    const float meanSquare = sum / static_cast<float>(windowFrames_);
    const bool sound = meanSquare >= threshold;
    // Once set, this stays set: silence before the first sound is dropped, but later silence is
    // stored so that the timing holds. Only sound windows add to stagedSound_.
    started_ = started_ || sound;
    if (started_) {
        staged_.insert(staged_.end(), pending_.begin(), pending_.end());
        if (sound) stagedSound_ += windowFrames_;
        // At the limit publish must empty staged_, or the next insert would outgrow the reserved
        // space and allocate.
        const bool stagingFull = static_cast<std::int64_t>(staged_.size()) >= stagedWindows * windowFrames_;
        publish(stagingFull);
    }
    pending_.clear();
}

void LiveAudio::publish(bool mayWait) {
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        // The windows stay staged, and the next judged window tries again.
        if (!mayWait) return;
        guard.lock();
    }
    storeLocked();
}

void LiveAudio::storeLocked() {
    const auto count = static_cast<std::int64_t>(staged_.size());
    // Of a batch longer than the store only its end would stay.
    for (std::int64_t i = std::max<std::int64_t>(0, count - keptSamples_); i < count;) {
        // lock_ must be held. With room for 100, kept_ at 280 and 30 staged, the first run fills
        // 80...99 and the second 0...9.
        const std::int64_t at = (kept_ + i) % keptSamples_;
        const std::int64_t run = std::min(count - i, keptSamples_ - at);
        std::copy_n(staged_.begin() + i, run, samples_.begin() + at);
        i += run;
    }
    kept_ += count;
    total_ += stagedSound_;
    staged_.clear();
    stagedSound_ = 0;
}

LiveAudio::Recent LiveAudio::recentWithEnd() const {
    Tail tail = recentFrom(0);
    return {std::move(tail.samples), tail.end};
}

LiveAudio::Tail LiveAudio::recentFrom(std::int64_t from) const {
    std::lock_guard guard(lock_);
    const std::int64_t windowStart = kept_ - std::min(kept_, keptSamples_);
    // A start already overwritten moves up to windowStart: with 250 stored and room for 100, from
    // 0 becomes 150. A start beyond the end gives no samples.
    const std::int64_t first = std::clamp(from, windowStart, kept_);
    Tail tail{{}, first, windowStart, kept_};
    tail.samples.reserve(static_cast<std::size_t>(kept_ - first));
    // The store holds sample n at n % keptSamples_: at most two runs.
    for (std::int64_t n = first; n < kept_;) {
        const std::int64_t at = n % keptSamples_;
        const std::int64_t run = std::min(kept_ - n, keptSamples_ - at);
        tail.samples.insert(tail.samples.end(), samples_.begin() + at, samples_.begin() + at + run);
        n += run;
    }
    return tail;
}

std::vector<float> LiveAudio::recent() const { return recentWithEnd().samples; }

std::int64_t LiveAudio::total() const {
    std::lock_guard guard(lock_);
    return total_;
}

}  // namespace kiv
