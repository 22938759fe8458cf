#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kiv {

// The demo song's render clock, shared without a lock by three threads: the main thread sets
// `running` (and resets the clock at start), the render thread advances `position`, the mixer's
// thread reads `phase()`. The sample block is handed over only after the engine has started and taken
// back only after it has stopped; until then the render callback sees none and renders silence.
class SongClock final {
public:
    std::atomic<std::int64_t> position{0};  // stereo frames rendered so far
    std::atomic<bool> running{false};

    double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    std::int64_t frames() const { return frames_.load(std::memory_order_relaxed); }
    bool hasBuffer() const { return buffer_.load(std::memory_order_acquire) != nullptr; }

    // Start of a song: position 0, not running, the rate and length given, no block yet.
    void reset(double sampleRate, std::int64_t frames);
    void handBuffer(std::unique_ptr<float[]> samples);
    void releaseBuffer();

    // Seconds of song heard so far.
    double phase() const;

    // Render callback body: while running, copies song frames into the two channel buffers and
    // advances the position; silence elsewhere. Returns whether any song frame was written.
    bool render(float* left, float* right, std::int64_t frames);

private:
    std::atomic<double> sampleRate_{48000};
    std::atomic<std::int64_t> frames_{1};
    std::atomic<const float*> buffer_{nullptr};
    std::unique_ptr<float[]> owned_;
};

}  // namespace kiv
