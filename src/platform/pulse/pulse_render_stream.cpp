/*
 * Feeds a playback stream from a render function. start() replaces any earlier stream and waits
 * until the new one is ready; after that the server's requests drive everything, as write() lets
 * the function fill libpulse's own buffer, scales it by the volume and hands it back. stream_ and
 * channels_ are shared with the callbacks under the connection's lock, while the volume is atomic
 * and can be set without it.
 */
#include "platform/pulse/pulse_render_stream.h"

#include "diagnostics/capture_error.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_queries.h"

#include <pulse/pulseaudio.h>

namespace kiv {

// Everything here, the lock included, goes through the connection that playback() returns, not the
// one passed in.
PulseRenderStream::PulseRenderStream(PulseConnection& connection, std::string name, Render render)
    : connection_(connection.playback()), name_(std::move(name)), render_(std::move(render)) {}

PulseRenderStream::~PulseRenderStream() { stop(); }

// A server that cannot answer, a missing sink and a rate of 0 all end in the same fallback.
std::uint32_t PulseRenderStream::outputRate(PulseConnection& connection) {
    try {
        const auto sink = PulseQueries::defaultSink(connection);
        if (sink && sink->sampleRate > 0) return sink->sampleRate;
    } catch (const CaptureError&) {
    }
    return 48000;
}

void PulseRenderStream::start(std::uint32_t sampleRate, std::uint32_t channels, std::chrono::milliseconds timeout) {
    stop();
    connection_.ensureConnected();
    auto guard = connection_.lock();
    // Set before the stream exists, because write() divides by it.
    channels_ = channels;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sampleRate, static_cast<std::uint8_t>(channels)};
    if (!pa_sample_spec_valid(&spec)) throw CaptureError("pa_stream_new", PA_ERR_INVALID, "invalid sample format");
    stream_ = pa_stream_new(connection_.context(), name_.c_str(), &spec, nullptr);
    if (!stream_) throw connection_.streamError("pa_stream_new");
    pa_stream_set_state_callback(stream_, &PulseRenderStream::onState, this);
    pa_stream_set_write_callback(stream_, &PulseRenderStream::onWrite, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = UINT32_MAX;
    // 50 ms in bytes: 19200 for stereo float at 48000. With the latency flag below, the server
    // aims for this as the whole delay, its sink included.
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50'000, &spec));
    attributes.prebuf = UINT32_MAX;
    attributes.minreq = UINT32_MAX;
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0 ||
        !connection_.waitUntilReady(stream_, timeout)) {
        const auto error = connection_.streamError("pa_stream_connect_playback");
        stopLocked();
        throw error;
    }
}

void PulseRenderStream::stop() {
    auto guard = connection_.lock();
    stopLocked();
}

// Needs the lock held; start() calls it on failure while holding it.
void PulseRenderStream::stopLocked() {
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseRenderStream::onState(pa_stream*, void* self) { static_cast<PulseRenderStream*>(self)->connection_.signal(); }

void PulseRenderStream::onWrite(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseRenderStream*>(self)->write(bytes);
}

void PulseRenderStream::write(std::size_t bytes) {
    void* buffer = nullptr;
    // The call may grant less than was asked, so the frame count comes from the lowered `bytes`.
    if (pa_stream_begin_write(stream_, &buffer, &bytes) < 0 || !buffer) return;
    auto* samples = static_cast<float*>(buffer);
    const auto frames = static_cast<std::uint32_t>(bytes / (channels_ * sizeof(float)));
    render_(samples, frames, channels_);
    // Read once, so a block has one volume throughout; a new value takes effect with the next
    // block. At exactly 1 the samples are left untouched.
    const float volume = volume_.load(std::memory_order_relaxed);
    if (volume != 1.0f)
        for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * channels_; ++i) samples[i] *= volume;
    pa_stream_write(stream_, buffer, static_cast<std::size_t>(frames) * channels_ * sizeof(float), nullptr, 0,
                    PA_SEEK_RELATIVE);
}

}  // namespace kiv
