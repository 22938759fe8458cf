#pragma once

#include "diagnostics/capture_log.h"
#include "platform/pulse_record_stream.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kiv {

class PulseConnection;

// Listens to every channel of one input outside a take: a slow level per channel (which pairs carry
// sound) and a fast peak-hold level (the live input meter). It only measures: no conversion, no ring.
// The meter runs on the sound server's thread; readers copy the levels under a short lock.
// The fast level follows the clock: frames are shown over the time they last, from when they came
// (or when the frames before them end), so an input that hands over seconds at once is shown as it
// sounds, and the level falls while nothing comes.
class InputProbe final {
public:
    using Clock = std::function<double()>;  // monotonic seconds

    struct Levels {
        std::vector<float> steady;
        std::vector<float> now;
        bool operator==(const Levels&) const = default;
    };

    // A listening probe, or none when the input does not exist or cannot be listened to. Not on the
    // main thread.
    static std::unique_ptr<InputProbe> make(const QString& uid, const CaptureLog& log);
    static std::unique_ptr<InputProbe> make(const QString& uid, const CaptureLog& log, PulseConnection& connection);
    // A probe that measures only what its caller hands to `meter`.
    static std::unique_ptr<InputProbe> measuring(int channels, Clock clock);

    ~InputProbe();
    InputProbe(const InputProbe&) = delete;
    InputProbe& operator=(const InputProbe&) = delete;

    // The levels at the clock's time.
    Levels levels() const;
    int channels() const { return channels_; }
    // Stops listening; the levels stay readable.
    void stop();

    // One tapped buffer of `frames` interleaved frames of `bufferChannels` channels at `rate`.
    void meter(const float* data, std::uint32_t frames, std::uint32_t bufferChannels, double rate);

private:
    InputProbe(int channels, Clock clock);
    // Shows the frames' slots up to `now`, falling where none came. Under the lock.
    void showUntil(double now) const;

    int channels_;
    Clock clock_;
    std::atomic<double> rate_{0};
    mutable std::mutex mutex_;
    mutable Levels peaks_;
    // The peaks of frames yet to be shown, per slot of time and channel, in a ring of slots.
    mutable std::vector<float> slots_;
    mutable std::int64_t shownSlot_ = -1;  // the first slot not shown yet; none before the first frames
    double cursor_ = 0;                    // where the frames handed over so far end, in clock seconds
    std::unique_ptr<PulseRecordStream> stream_;
};

}  // namespace kiv
