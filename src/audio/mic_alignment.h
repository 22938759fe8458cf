#pragma once

#include "audio/capture_ring.h"
#include "diagnostics/capture_log.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv {

// Mixes the microphone into the take in step with the system audio. The microphone arrives in pieces
// and later than the system audio, so the system audio is held back by a cushion (grown by 20 ms each
// time the microphone runs dry, at most 200 ms) plus the microphone's latency. While the microphone
// flows, its clock's drift against the system audio's is followed: a smoothed backlog is compared with
// the one of the first 2 s, and a frame is dropped or repeated when it strays 5 ms. Once a second it
// reports what arrived, and asks the microphone to start again when nothing did.
//
// Called only on the mixer's queue, chunk by chunk; allocates nothing after construction.
class MicAlignment final {
public:
    MicAlignment(std::shared_ptr<CaptureRing> ring, std::function<void()> silent, double latency, double sampleRate,
                 CaptureLog log, std::uint32_t chunkFrames);

    // Adds the microphone's frames for the next `n` take frames to `chunk` (interleaved stereo).
    // `backlog`: the system audio frames still waiting, this chunk's included.
    void mix(float* chunk, std::uint32_t n, std::int64_t backlog);
    // The system audio frames to keep waiting, so that the microphone's can join them.
    std::uint32_t systemHold() const { return systemHold_; }
    // At the end of the take the held-back system audio is written without waiting any longer.
    void releaseSystemHold() { systemHold_ = 0; }
    void logSummary() const;

private:
    // The frames to mix while flowing, following the microphone's clock; none when it ran dry.
    std::optional<std::uint32_t> followClock(std::uint32_t n, std::uint32_t available);
    // While not flowing: the cushion is gathered and the system audio held back; the frames to mix
    // once enough has gathered, none before.
    std::optional<std::uint32_t> startFlowing(std::uint32_t n, std::uint32_t available);
    void add(float* chunk, std::uint32_t n, std::uint32_t take);
    void discard(std::int64_t frames);
    void watch(std::uint32_t n);
    std::int64_t framesOf(double seconds) const;  // truncated

    std::shared_ptr<CaptureRing> ring_;
    std::function<void()> silent_;
    double latency_;
    double sampleRate_;
    CaptureLog log_;
    std::vector<float> scratch_;
    std::int64_t framesMixed_ = 0;
    std::int64_t framesDropped_ = 0;
    double cushion_ = 0.03;
    bool flowing_ = false;
    std::int64_t underruns_ = 0;
    std::uint32_t lastBacklog_ = 0;
    double flowTime_ = 0;
    double average_ = 0;
    std::optional<double> baseline_;
    std::int64_t framesRepeated_ = 0;
    std::uint32_t largestPiece_ = 0;
    double watched_ = 0;
    std::uint32_t systemHold_ = 0;
    bool gathering_ = false;
    std::uint32_t left_ = 0;
    std::int64_t arrivedThisSecond_ = 0;
    std::int64_t secondFrames_ = 0;
    std::int64_t secondsSinceAsked_ = 2;
};

}  // namespace kiv
