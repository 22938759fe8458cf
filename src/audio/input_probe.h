#pragma once

#include "diagnostics/capture_log.h"
#include "platform/pulse_record_stream.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kiv {

class PulseConnection;

// Listens to every channel of one input outside a take: a slow level per channel (which pairs carry
// sound) and a fast peak-hold level (the live input meter). It only measures: no conversion, no ring.
// The meter runs on the sound server's thread; readers copy the levels under a short lock.
class InputProbe final {
public:
    struct Levels {
        std::vector<float> steady;
        std::vector<float> now;
        bool operator==(const Levels&) const = default;
    };

    // A listening probe, or none when the input does not exist or cannot be listened to. Not on the
    // main thread.
    static std::unique_ptr<InputProbe> make(const QString& uid, const CaptureLog& log);
    static std::unique_ptr<InputProbe> make(const QString& uid, const CaptureLog& log, PulseConnection& connection);

    ~InputProbe();
    InputProbe(const InputProbe&) = delete;
    InputProbe& operator=(const InputProbe&) = delete;

    Levels levels() const;
    int channels() const { return channels_; }
    // Stops listening; the levels stay readable.
    void stop();

    // One tapped buffer of `frames` interleaved frames of `bufferChannels` channels at `rate`.
    void meter(const float* data, std::uint32_t frames, std::uint32_t bufferChannels, double rate);

private:
    explicit InputProbe(int channels);

    int channels_;
    std::atomic<double> rate_{0};
    mutable std::mutex mutex_;
    Levels peaks_;
    std::unique_ptr<PulseRecordStream> stream_;
};

}  // namespace kiv
