/*
 * Plays one sine, the same on both channels, into the default sink from libpulse's write callback.
 * start() opens the stream at the sink's rate and waits until it is ready; from then on write()
 * fills each request with the sine or with zeros, as audible_ says. The public methods touch
 * stream_ under the connection's lock, while audible_ is atomic so that setAudible() needs no
 * lock. stop() does nothing without a stream, and the destructor calls it.
 */
#include "platform/pulse/pulse_probe_tone.h"

#include "diagnostics/capture_error.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_queries.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <numbers>

namespace kiv {

namespace {

// The error is the context's last one; without a context it counts as a terminated connection.
CaptureError streamError(PulseConnection& connection, const char* step) {
    const int error = connection.context() ? pa_context_errno(connection.context()) : PA_ERR_CONNECTIONTERMINATED;
    return CaptureError(step, error, QString::fromUtf8(pa_strerror(error)));
}

void signalled(pa_stream*, int, void* connection) { static_cast<PulseConnection*>(connection)->signal(); }

}  // namespace

ProbeTone::ProbeTone(PulseConnection& connection, double frequency, float amplitude)
    : connection_(connection.playback()), frequency_(frequency), amplitude_(amplitude) {}

ProbeTone::~ProbeTone() { stop(); }

void ProbeTone::start() {
    // Asked before the lock is taken. The query also connects when needed, which start() does
    // nowhere else. Without a default sink, or with a rate of 0, the tone runs at 48000.
    const auto sink = PulseQueries::defaultSink(connection_);
    rate_ = sink && sink->sampleRate > 0 ? sink->sampleRate : 48000;
    auto guard = connection_.lock();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate_), 2};
    stream_ = pa_stream_new(connection_.context(), "KIV Audio Recorder tone", &spec, nullptr);
    if (!stream_) throw streamError(connection_, "pa_stream_new");
    pa_stream_set_state_callback(stream_, &ProbeTone::onState, this);
    pa_stream_set_write_callback(stream_, &ProbeTone::onWrite, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = UINT32_MAX;
    // 50 ms of stereo float at 8 bytes a frame: at 48000 that is 2400 frames, 19200 bytes. The
    // fields set to UINT32_MAX leave the choice to the server.
    attributes.tlength = static_cast<std::uint32_t>(rate_ * 0.05) * 8;
    attributes.prebuf = UINT32_MAX;
    attributes.minreq = UINT32_MAX;
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        const auto error = streamError(connection_, "pa_stream_connect_playback");
        pa_stream_unref(stream_);
        stream_ = nullptr;
        throw error;
    }
    // A failed stream counts as settled too, so the wait need not run its full two seconds; the
    // state is then read again to tell ready from failed.
    const auto settled = [this] {
        const auto state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    if (!connection_.waitUntil(settled, std::chrono::seconds(2)) || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        const auto error = streamError(connection_, "pa_stream_connect_playback");
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        throw error;
    }
}

void ProbeTone::stop() {
    auto guard = connection_.lock();
    if (!stream_) return;
    // The callbacks go first: they carry this object's address and must not run once it may be
    // gone.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void ProbeTone::setCorked(bool corked) {
    auto guard = connection_.lock();
    if (!stream_) return;
    connection_.waitFor(pa_stream_cork(stream_, corked ? 1 : 0, &signalled, &connection_));
}

std::uint32_t ProbeTone::sinkInput() const {
    auto guard = connection_.lock();
    return stream_ ? pa_stream_get_index(stream_) : PA_INVALID_INDEX;
}

void ProbeTone::onWrite(pa_stream*, std::size_t bytes, void* self) { static_cast<ProbeTone*>(self)->write(bytes); }

void ProbeTone::onState(pa_stream*, void* self) { static_cast<ProbeTone*>(self)->connection_.signal(); }

void ProbeTone::write(std::size_t bytes) {
    void* buffer = nullptr;
    // The call may lower `bytes`, so the frames are counted only afterwards.
    if (pa_stream_begin_write(stream_, &buffer, &bytes) < 0 || !buffer) return;
    auto* samples = static_cast<float*>(buffer);
    const std::size_t frames = bytes / (2 * sizeof(float));
    const bool audible = audible_.load(std::memory_order_relaxed);
    const double step = 2 * std::numbers::pi * frequency_ / rate_;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float value = audible ? amplitude_ * static_cast<float>(std::sin(phase_)) : 0.0f;
        samples[2 * frame] = value;
        samples[2 * frame + 1] = value;
        phase_ += step;
    }
    // The phase also advances through silence. Keeping it within one turn preserves precision over
    // a long run, and the next block continues the wave without a jump.
    phase_ = std::fmod(phase_, 2 * std::numbers::pi);
    pa_stream_write(stream_, buffer, frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

}  // namespace kiv
