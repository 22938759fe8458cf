#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace kiv {

// A rolling mono copy of the take's last 30 s, from the first 20 ms window of sound on, for the live
// key and tempo. The mixer's thread appends every block it writes; any other thread reads.
//
// Appending never allocates (every store is sized at creation) and never waits for a reader: windows
// are published under the lock only when it is free at once, and wait in a one-second staging store
// otherwise. Only when that store is full does the mixer wait for the lock.
class LiveAudio final {
public:
    explicit LiveAudio(double sampleRate);
    LiveAudio(const LiveAudio&) = delete;
    LiveAudio& operator=(const LiveAudio&) = delete;

    // Interleaved stereo frames; mixer thread only.
    void append(const float* interleaved, std::int64_t frames);

    // The newest samples kept, at most 30 s of them.
    std::vector<float> recent() const;

    // The same samples, with where they end: `end` counts every sample kept since the first sound, so
    // a reader can tell which of them it has seen before.
    struct Recent {
        std::vector<float> samples;
        std::int64_t end = 0;
    };
    Recent recentWithEnd() const;

    // The kept samples from `from` on (from the oldest kept, when that is later), where they start,
    // and where the kept window starts and ends, in the same counting as Recent::end.
    struct Tail {
        std::vector<float> samples;
        std::int64_t start = 0;
        std::int64_t windowStart = 0;
        std::int64_t end = 0;
    };
    Tail recentFrom(std::int64_t from) const;
    // Frames of the windows that were sound, since the start.
    std::int64_t total() const;
    double soundSeconds() const { return static_cast<double>(total()) / sampleRate_; }
    double sampleRate() const { return sampleRate_; }

    static constexpr float threshold = 1e-5f;  // mean square at which a window counts as sound

private:
    void judgeWindow();
    void publish(bool mayWait);
    void storeLocked();

    const double sampleRate_;
    const std::int64_t windowFrames_;
    const std::int64_t keptSamples_;  // 30 s

    mutable std::mutex lock_;
    // guarded by lock_: the newest samples, sample n of the take at n % keptSamples_, so that keeping
    // a new second moves nothing
    std::vector<float> samples_;
    std::int64_t total_ = 0;      // guarded by lock_
    std::int64_t kept_ = 0;       // guarded by lock_: samples ever stored

    // The mixer thread's own.
    bool started_ = false;
    std::vector<float> pending_;
    std::vector<float> staged_;     // judged windows not yet published
    std::int64_t stagedSound_ = 0;  // frames of sound among them
};

}  // namespace kiv
