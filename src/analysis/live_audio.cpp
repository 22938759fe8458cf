#include "analysis/live_audio.h"

#include <algorithm>

namespace kiv {
namespace {

constexpr std::int64_t stagedWindows = 50;

}  // namespace

LiveAudio::LiveAudio(double sampleRate)
    : sampleRate_(sampleRate),
      windowFrames_(std::max<std::int64_t>(1, static_cast<std::int64_t>(0.02 * sampleRate))),
      keptSamples_(static_cast<std::int64_t>(30 * sampleRate)),
      cutBackAbove_(keptSamples_ + stagedWindows * windowFrames_) {
    samples_.reserve(static_cast<std::size_t>(cutBackAbove_ + stagedWindows * windowFrames_));
    pending_.reserve(static_cast<std::size_t>(windowFrames_));
    staged_.reserve(static_cast<std::size_t>(stagedWindows * windowFrames_));
}

void LiveAudio::append(const float* interleaved, std::int64_t frames) {
    for (std::int64_t i = 0; i < frames; ++i) {
        pending_.push_back((interleaved[2 * i] + interleaved[2 * i + 1]) * 0.5f);
        if (static_cast<std::int64_t>(pending_.size()) == windowFrames_) judgeWindow();
    }
}

void LiveAudio::judgeWindow() {
    float sum = 0;
    for (float s : pending_) sum += s * s;
    const float meanSquare = sum / static_cast<float>(windowFrames_);
    const bool sound = meanSquare >= threshold;
    started_ = started_ || sound;
    if (started_) {
        staged_.insert(staged_.end(), pending_.begin(), pending_.end());
        if (sound) stagedSound_ += windowFrames_;
        const bool stagingFull = static_cast<std::int64_t>(staged_.size()) >= stagedWindows * windowFrames_;
        publish(stagingFull);
    }
    pending_.clear();
}

void LiveAudio::publish(bool mayWait) {
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        if (!mayWait) return;
        guard.lock();
    }
    storeLocked();
}

void LiveAudio::storeLocked() {
    samples_.insert(samples_.end(), staged_.begin(), staged_.end());
    kept_ += static_cast<std::int64_t>(staged_.size());
    total_ += stagedSound_;
    staged_.clear();
    stagedSound_ = 0;
    const auto size = static_cast<std::int64_t>(samples_.size());
    if (size > cutBackAbove_) samples_.erase(samples_.begin(), samples_.begin() + (size - keptSamples_));
}

std::vector<float> LiveAudio::recent() const {
    std::lock_guard guard(lock_);
    const auto count = std::min(static_cast<std::int64_t>(samples_.size()), keptSamples_);
    return {samples_.end() - count, samples_.end()};
}

LiveAudio::Recent LiveAudio::recentWithEnd() const {
    std::lock_guard guard(lock_);
    const auto count = std::min(static_cast<std::int64_t>(samples_.size()), keptSamples_);
    return {{samples_.end() - count, samples_.end()}, kept_};
}

std::int64_t LiveAudio::total() const {
    std::lock_guard guard(lock_);
    return total_;
}

}  // namespace kiv
