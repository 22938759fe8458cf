#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::test {

// Records a sink's monitor (stereo float at 48 kHz) on a main loop of its own, noting when every chunk
// arrived, so a test can say which frame was heard when.
//
// A monitor hands out what the sink renders as it renders it, one sink latency ahead of what the sink
// plays. Whatever the capture itself loses (data the server dropped because it could not hand it over,
// or a hole in what arrived) is counted, so that a gap in the capture is never mistaken for one in
// what was played.
class MonitorCapture final {
public:
    MonitorCapture(const std::string& server, const std::string& source);
    ~MonitorCapture();
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    bool ok() const { return ok_; }
    std::vector<float> samples() const;  // interleaved
    std::size_t frames() const;
    // The first frame from `fromFrame` on whose left channel is not silent.
    std::optional<std::int64_t> firstSoundFrom(std::size_t fromFrame) const;
    // The frame heard at `when`, from the chunks around it.
    std::optional<std::int64_t> frameAt(std::chrono::steady_clock::time_point when) const;
    // When `frame` was heard (or will be), from the chunks around it.
    std::optional<std::chrono::steady_clock::time_point> timeOf(std::int64_t frame) const;

    // Server-side overflows of this stream and frames missing from what arrived: both 0 when the
    // capture holds every frame the sink rendered.
    int overflows() const;
    std::int64_t holeFrames() const;

private:
    struct Mark {
        std::int64_t endFrame;
        std::chrono::steady_clock::time_point arrived;
    };
    static void onState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onOverflow(pa_stream* stream, void* self);
    void read(std::size_t bytes);
    std::optional<double> renderedAtZero(double frame) const;
    double sinkLatency() const;
    static double seconds(std::chrono::steady_clock::time_point time);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool ok_ = false;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Mark> marks_;
    int overflows_ = 0;
    std::int64_t holeFrames_ = 0;
};

}  // namespace kiv::test
