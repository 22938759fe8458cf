#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct pa_stream;

namespace kiv {

class PulseConnection;

// A playback stream on the default output whose samples come from a render function, called on the
// connection's main loop thread whenever the server wants more: it fills `frames` interleaved float
// frames and must not block. The stream never underruns on purpose: the render function writes
// silence when it has nothing, so the stream's clock keeps running.
class PulseRenderStream final {
public:
    using Render = std::function<void(float* interleaved, std::uint32_t frames, std::uint32_t channels)>;

    PulseRenderStream(PulseConnection& connection, std::string name, Render render);
    ~PulseRenderStream();
    PulseRenderStream(const PulseRenderStream&) = delete;
    PulseRenderStream& operator=(const PulseRenderStream&) = delete;

    // The output's own rate, or 48000 when the server names none. Not on the main loop's thread.
    static std::uint32_t outputRate(PulseConnection& connection);

    // Not on the main loop's thread. Throws CaptureError with the failing call as the step.
    void start(std::uint32_t sampleRate, std::uint32_t channels,
               std::chrono::milliseconds timeout = std::chrono::seconds(2));
    void stop();
    // Output volume 0...1, applied to what the render function writes.
    void setVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }

private:
    static void onState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    void write(std::size_t bytes);
    void stopLocked();

    PulseConnection& connection_;
    std::string name_;
    Render render_;
    std::uint32_t channels_ = 2;
    std::atomic<float> volume_{1.0f};
    pa_stream* stream_ = nullptr;
};

}  // namespace kiv
