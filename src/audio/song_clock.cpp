/*
 * Counts the song frames rendered and copies them from a block whose pointer is published
 * atomically. The block is handed over after `reset` and released once rendering has stopped,
 * while `phase` turns the count into seconds.
 */
#include "audio/song_clock.h"

namespace kiv {

void SongClock::reset(double sampleRate, std::int64_t frames) {
    position.store(0);
    running.store(false);
    sampleRate_.store(sampleRate);
    frames_.store(frames);
}

void SongClock::handBuffer(std::unique_ptr<float[]> samples) {
    // Replacing `owned_` frees any earlier block, so nothing may still be rendering from one.
    owned_ = std::move(samples);
    buffer_.store(owned_.get(), std::memory_order_release);
}

void SongClock::releaseBuffer() {
    // Clearing the pointer doesn't wait for a `render` already under way.
    buffer_.store(nullptr, std::memory_order_release);
    owned_.reset();
}

double SongClock::phase() const {
    return static_cast<double>(position.load(std::memory_order_relaxed)) / sampleRate();
}

bool SongClock::render(float* left, float* right, std::int64_t frames) {
    const float* song = buffer_.load(std::memory_order_acquire);
    const std::int64_t length = frames_.load(std::memory_order_relaxed);
    std::int64_t at = position.load(std::memory_order_relaxed);
    bool wrote = false;
    for (std::int64_t j = 0; j < frames; ++j) {
        // `running` is read again for each frame, so a pause acts within a block; at the end the
        // position stays put and doesn't loop.
        const bool playing = song != nullptr && running.load(std::memory_order_relaxed) && at < length;
        left[j] = playing ? song[2 * at] : 0.0f;
        right[j] = playing ? song[2 * at + 1] : 0.0f;
        if (playing) {
            ++at;
            wrote = true;
        }
    }
    position.store(at, std::memory_order_relaxed);
    return wrote;
}

}  // namespace kiv
