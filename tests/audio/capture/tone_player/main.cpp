#include "diagnostics/capture_error.h"
#include "platform/pulse/pulse_connection.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <string>

namespace {

constexpr std::uint32_t rate = 48000;
// A player with a buffer as large as a desktop music player's: on a busy test machine the sanitised
// player is sometimes not run for a tenth of a second, and a small buffer would then run dry, which
// the tests would hear as gaps in the other program's own sound rather than in the capture.
constexpr double bufferSeconds = 0.4;

// A sine played into the default output until stopped.
class Tone {
public:
    Tone(kiv::PulseConnection& connection, double frequency, float amplitude)
        : connection_(connection), frequency_(frequency), amplitude_(amplitude) {}
    ~Tone() { stop(); }

    void start() {
        connection_.ensureConnected();
        auto guard = connection_.lock();
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 2};
        stream_ = pa_stream_new(connection_.context(), "tone", &spec, nullptr);
        if (!stream_) throw connection_.streamError("pa_stream_new");
        pa_stream_set_state_callback(stream_, &Tone::onState, this);
        pa_stream_set_write_callback(stream_, &Tone::onWrite, this);
        pa_stream_set_underflow_callback(stream_, &Tone::onUnderflow, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = UINT32_MAX;
        attributes.tlength = static_cast<std::uint32_t>(rate * bufferSeconds) * 8;
        attributes.prebuf = UINT32_MAX;
        attributes.minreq = UINT32_MAX;
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0 ||
            !connection_.waitUntilReady(stream_, std::chrono::seconds(5)))
            throw connection_.streamError("pa_stream_connect_playback");
    }

    void stop() {
        auto guard = connection_.lock();
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    void setCorked(bool corked) {
        auto guard = connection_.lock();
        connection_.waitFor(pa_stream_cork(stream_, corked ? 1 : 0, &Tone::onDone, &connection_));
    }

    std::uint32_t sinkInput() const {
        auto guard = connection_.lock();
        return pa_stream_get_index(stream_);
    }

    int underflows() const {
        auto guard = connection_.lock();
        return underflows_;
    }

private:
    static void onState(pa_stream*, void* self) { static_cast<Tone*>(self)->connection_.signal(); }
    static void onDone(pa_stream*, int, void* connection) { static_cast<kiv::PulseConnection*>(connection)->signal(); }
    static void onUnderflow(pa_stream*, void* self) { ++static_cast<Tone*>(self)->underflows_; }

    // Fills all the server asked for: a buffer the library hands out may be smaller than that.
    static void onWrite(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<Tone*>(userdata);
        for (std::size_t bytes = pa_stream_writable_size(stream); bytes >= 2 * sizeof(float) && bytes != static_cast<std::size_t>(-1);
             bytes = pa_stream_writable_size(stream)) {
            void* data = nullptr;
            if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data) return;
            auto* samples = static_cast<float*>(data);
            const std::size_t frames = bytes / (2 * sizeof(float));
            if (frames == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            for (std::size_t frame = 0; frame < frames; ++frame, ++self->frame_) {
                const double phase = 2 * std::numbers::pi * self->frequency_ * static_cast<double>(self->frame_) / rate;
                samples[2 * frame] = samples[2 * frame + 1] = self->amplitude_ * static_cast<float>(std::sin(phase));
            }
            if (pa_stream_write(stream, data, frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        }
    }

    kiv::PulseConnection& connection_;
    double frequency_;
    float amplitude_;
    pa_stream* stream_ = nullptr;
    std::uint64_t frame_ = 0;
    int underflows_ = 0;
};

}  // namespace

// kiv_capture_tone_player NAME ID FREQUENCY AMPLITUDE: prints its sink-input index once playing. Reads
// "cork" and "uncork" (answers "ok") and "underflows" (answers how often its stream ran dry so far).
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s NAME ID FREQUENCY AMPLITUDE\n", argv[0]);
        return 2;
    }
    try {
        kiv::PulseConnection connection({.server = {}, .applicationName = argv[1], .applicationId = argv[2]});
        Tone tone(connection, std::atof(argv[3]), static_cast<float>(std::atof(argv[4])));
        tone.start();
        std::printf("%u\n", tone.sinkInput());
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "underflows") {
                std::printf("%d\n", tone.underflows());
            } else {
                if (line == "cork") tone.setCorked(true);
                if (line == "uncork") tone.setCorked(false);
                std::printf("ok\n");
            }
            std::fflush(stdout);
        }
        tone.stop();
    } catch (const kiv::CaptureError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
