#pragma once

#include "audio/capture_ring.h"
#include "diagnostics/capture_log.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv {

// Mixes the microphone into the take in step with the system audio. An input runs on a clock of its
// own and may deliver in pieces of any size, up to seconds at once. At the start of the take the
// system audio waits for the input's first frames (at most 2.5 s), and the take begins with them and
// the system audio captured with them. While flowing, the
// input is read through a resampler whose ratio follows its clock: a smoothed backlog is compared
// with the one of the first 2 s and the ratio corrected, so the backlog stays within 5 ms of it and
// no frame is thrown away. When the input runs dry the cushion grows (by 20 ms, and never below the
// largest piece seen plus 20 ms) and the system audio is held back further. An input that comes late
// (it stalls, then hands over what it held) is waited for: the system audio stays in its ring, up to
// a second more than the input's largest piece, so nothing of either is lost. Input frames are thrown
// away only when they can no longer be in step: the input stays over a second ahead of the system
// audio beyond its cushion, or it starts again after running dry. Once a second it reports what arrived,
// and asks the input to start again when nothing did.
//
// Called only on the mixer's queue, chunk by chunk; allocates nothing after construction.
class MicAlignment final {
public:
    struct Figures {
        std::int64_t mixed = 0;        // input frames read and mixed
        std::int64_t thrownAway = 0;   // input frames read and thrown away as surplus
        std::int64_t resampledAway = 0;  // net input frames the resampler took beyond the take's frames
        std::int64_t resampledIn = 0;    // net take frames the resampler made beyond the input's frames
        std::int64_t waits = 0;          // times the system audio waited for a late input
        std::int64_t underruns = 0;
        double ratio = 1;              // input frames read per take frame, now
        std::optional<double> offset;  // smoothed backlog less its baseline, in frames
    };

    MicAlignment(std::shared_ptr<CaptureRing> ring, std::function<void()> silent, double latency, double sampleRate,
                 CaptureLog log, std::uint32_t chunkFrames);

    // Adds the microphone's frames for the next `n` take frames to `chunk` (interleaved stereo).
    // `backlog`: the system audio frames still waiting, this chunk's included.
    void mix(float* chunk, std::uint32_t n, std::int64_t backlog);
    // Of the next `wanted` system frames, those that may go now: while flowing, those the input
    // covers, unless the system audio has waited too long (`waiting`: its frames beyond the hold).
    std::uint32_t framesReady(std::uint32_t wanted, std::uint32_t waiting);
    // The system audio frames to keep waiting, so that the microphone's can join them, given the
    // system audio frames now waiting.
    std::uint32_t systemHold(std::uint32_t pending);
    std::uint32_t systemHold() const { return systemHold_; }
    // System frames captured before the input's first frames: the take starts after them. Once.
    std::uint32_t takeSystemSkip();
    // At the end of the take the held-back system audio is written without waiting any longer.
    void releaseSystemHold();
    void logSummary() const;
    Figures figures() const;

private:
    // The input frames to read for the next `n` take frames while flowing; none when it ran dry.
    std::optional<std::uint32_t> followClock(std::uint32_t n, std::uint32_t available);
    // While not flowing: the cushion is gathered and the system audio held back; true once enough
    // has gathered to flow.
    bool startFlowing(std::uint32_t n, std::uint32_t available, std::int64_t lag);
    void beginFlow();
    // Throws away what keeps the input ahead for good; true when it did.
    bool keepInStep(std::uint32_t n, std::int64_t backlog);
    void steer(std::uint32_t n, double available);
    std::uint32_t framesToRead(std::uint32_t n) const;
    void add(float* chunk, std::uint32_t n, std::uint32_t read);
    void discard(std::int64_t frames, const char* why);
    std::uint32_t framesCovered(std::uint32_t available) const;  // take frames `available` input frames give
    void endWait();
    void watch(std::uint32_t n);
    void noteArrivals(std::uint32_t available);
    void growCushionForPieces();
    std::int64_t framesOf(double seconds) const;  // truncated

    std::shared_ptr<CaptureRing> ring_;
    std::function<void()> silent_;
    double latency_;
    double sampleRate_;
    CaptureLog log_;
    std::vector<float> scratch_;  // 4 frames of history, then the frames read for one chunk
    std::int64_t framesMixed_ = 0;
    std::int64_t framesDropped_ = 0;
    double cushion_ = 0.03;
    bool flowing_ = false;
    bool started_ = false;  // the take's start no longer waits for the input
    bool released_ = false;  // the take ends: nothing waits any more
    bool waiting_ = false;   // the system audio waits for a late input
    std::int64_t waitedMost_ = 0;  // system frames that waited at most, this wait
    // The input's backlog beside the system audio's at its lowest, over the seconds watched.
    std::int64_t lowest_ = 0;
    std::optional<std::int64_t> usualLowest_;  // the lowest of the last span watched that was not ahead
    double aheadWatched_ = 0;
    double flowCushion_ = 0;       // the cushion and largest piece when it began to flow
    std::uint32_t flowPiece_ = 0;
    std::int64_t underruns_ = 0;
    std::int64_t waits_ = 0;
    std::uint32_t lastBacklog_ = 0;
    double flowTime_ = 0;
    double average_ = 0;
    std::optional<double> baseline_;
    std::int64_t framesRepeated_ = 0;
    std::uint32_t largestPiece_ = 0;
    double watched_ = 0;
    std::uint32_t systemHold_ = 0;
    std::uint32_t systemSkip_ = 0;
    bool gathering_ = false;
    std::uint32_t left_ = 0;
    std::int64_t arrivedThisSecond_ = 0;
    std::int64_t secondFrames_ = 0;
    std::int64_t secondsSinceAsked_ = 2;
    std::int64_t silentSeconds_ = 0;  // report seconds in a row in which nothing arrived
    // The resampler: `position_` is where the next take frame lies, in input frames from the first
    // frame of history in `scratch_`; `ratio_` is input frames per take frame.
    double position_ = 0;
    double ratio_ = 1;
    double integral_ = 0;
    struct Line {
        double n = 0, t = 0, y = 0, tt = 0, ty = 0;
        void add(double x, double value) {
            n += 1, t += x, y += value, tt += x * x, ty += x * value;
        }
        double slope() const {
            const double d = n * tt - t * t;
            return n >= 3 && d > 0 ? (n * ty - t * y) / d : 0;
        }
        double at(double x) const { return n > 0 ? (y - slope() * t) / n + slope() * x : 0; }
    };
    Line slope_;  // the blocks' highest backlog in seconds against flowing time, before the baseline
    double blockTop_ = 0;  // the highest backlog of the block so far
    double blockTime_ = 0;
    std::int64_t resampledNet_ = 0;  // input frames read less take frames made, while flowing
};

}  // namespace kiv
