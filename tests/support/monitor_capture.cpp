/*
 * Records a PulseAudio monitor source and relates its frames to the steady clock. The constructor
 * blocks until the stream is ready or has failed; from then on the main loop's thread appends
 * samples and a mark per chunk, guarded by mutex_. Queries copy or scan that data from the test's
 * thread. The time conversions fit the sink's timeline to the marks and add the sink's latency,
 * which they ask the server for each time.
 */
#include "support/monitor_capture.h"

#include <algorithm>
#include <cmath>

namespace kiv::test {
namespace {

constexpr double rate = 48000;
// One stereo frame is 2 floats, 8 bytes.
constexpr std::size_t frameBytes = 2 * sizeof(float);

}  // namespace

// Each early return leaves ok_ false and the later handles null, which the destructor relies on to
// know what to release.
MonitorCapture::MonitorCapture(const std::string& server, const std::string& source) {
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) return;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "KIV player test");
    if (!context_) return;
    pa_context_set_state_callback(context_, &MonitorCapture::onState, this);
    // Held from before the thread starts, so no state change can slip in between a check and the
    // wait for it.
    pa_threaded_mainloop_lock(mainloop_);
    if (pa_threaded_mainloop_start(mainloop_) < 0 ||
        pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        pa_threaded_mainloop_unlock(mainloop_);
        return;
    }
    // Waiting releases the lock while it sleeps, which lets the callbacks run. A wake-up only says
    // that something changed, so the state is read again; a failed or ended context also leaves
    // the loop.
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
        pa_threaded_mainloop_wait(mainloop_);
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate), 2};
        stream_ = pa_stream_new(context_, "monitor", &spec, nullptr);
    }
    if (stream_) {
        pa_stream_set_state_callback(stream_, &MonitorCapture::onStreamState, this);
        pa_stream_set_read_callback(stream_, &MonitorCapture::onRead, this);
        pa_stream_set_overflow_callback(stream_, &MonitorCapture::onOverflow, this);
        pa_buffer_attr attributes{};
        // The largest value leaves the buffer's limit to the server. The fragment size below comes
        // to 1920 bytes, and small fragments give closely spaced arrival marks.
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = 240 * frameBytes;  // 5 ms
        if (pa_stream_connect_record(stream_, source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) == 0) {
            while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) && pa_stream_get_state(stream_) != PA_STREAM_READY)
                pa_threaded_mainloop_wait(mainloop_);
            ok_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
        }
    }
    pa_threaded_mainloop_unlock(mainloop_);
}

// Callbacks are removed under the lock, so none can reach this object while it is being taken
// down. The stream goes before the context it belongs to. The lock is released before the stop,
// which waits for the loop's thread and would hang if that thread could not get it.
MonitorCapture::~MonitorCapture() {
    if (!mainloop_) return;
    pa_threaded_mainloop_lock(mainloop_);
    if (stream_) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

// Runs on the main loop's thread and only wakes the waiting constructor, which reads the new state
// itself.
void MonitorCapture::onState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<MonitorCapture*>(self)->mainloop_, 0);
}

void MonitorCapture::onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<MonitorCapture*>(self)->mainloop_, 0);
}

void MonitorCapture::onOverflow(pa_stream*, void* self) {
    auto* capture = static_cast<MonitorCapture*>(self);
    std::lock_guard lock(capture->mutex_);
    ++capture->overflows_;
}

void MonitorCapture::onRead(pa_stream*, std::size_t, void* self) { static_cast<MonitorCapture*>(self)->read(0); }

// Runs on the main loop's thread with its lock held, and takes every chunk that is ready, not just
// the one announced.
void MonitorCapture::read(std::size_t) {
    while (pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        const std::size_t count = bytes / sizeof(float);
        // No data but a size above 0 is a hole. It is filled with silence so that later frames
        // keep their positions: 1920 missing bytes become 480 zeros and count as 240 frames.
        if (data) {
            const auto* from = static_cast<const float*>(data);
            samples_.insert(samples_.end(), from, from + count);
        } else {
            samples_.insert(samples_.end(), count, 0.0f);
            holeFrames_ += static_cast<std::int64_t>(bytes / frameBytes);
        }
        // A hole must be dropped like a chunk with data, or the next peek would return the same
        // one again.
        pa_stream_drop(stream_);
        // The mark holds the frame count after this chunk: with 480 floats stored, endFrame is
        // 240.
        marks_.push_back({static_cast<std::int64_t>(samples_.size() / 2), now});
    }
}

std::vector<float> MonitorCapture::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

std::size_t MonitorCapture::frames() const {
    std::lock_guard lock(mutex_);
    return samples_.size() / 2;
}

std::optional<std::int64_t> MonitorCapture::firstSoundFrom(std::size_t fromFrame) const {
    std::lock_guard lock(mutex_);
    // Samples alternate left and right, so frame 100 starts at index 200 and steps of 2 stay on
    // the left channel.
    for (std::size_t i = fromFrame * 2; i < samples_.size(); i += 2)
        if (std::abs(samples_[i]) > 1e-3f) return static_cast<std::int64_t>(i / 2);
    return std::nullopt;
}

int MonitorCapture::overflows() const {
    std::lock_guard lock(mutex_);
    return overflows_;
}

std::int64_t MonitorCapture::holeFrames() const {
    std::lock_guard lock(mutex_);
    return holeFrames_;
}

// The sink renders on the same monotonic clock at a steady rate, and a chunk arrives no sooner than
// it was rendered: the earliest arrival relative to its frames, among the chunks near the moment,
// places the sink's timeline. A frame is heard one sink latency after it was rendered.
std::optional<double> MonitorCapture::renderedAtZero(double frame) const {
    // The caller must already hold mutex_, which cannot be locked twice by one thread.
    std::optional<double> best;
    for (const auto& mark : marks_) {
        // Only chunks ending within half a second, 24000 frames, of the moment count, so slow
        // drift between the clocks has little effect. With none that near there is no answer.
        if (std::abs(static_cast<double>(mark.endFrame) - frame) > 0.5 * rate) continue;
        // A chunk ending at frame 48000 that arrives at 11.020 s puts frame 0 at 10.020 s; one
        // ending at 48240 that arrives at 11.015 s puts it at 10.010 s. The smaller value was
        // delayed less, so it wins.
        const double zero = seconds(mark.arrived) - static_cast<double>(mark.endFrame) / rate;
        if (!best || zero < *best) best = zero;
    }
    return best;
}

double MonitorCapture::seconds(std::chrono::steady_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

std::optional<std::int64_t> MonitorCapture::frameAt(std::chrono::steady_clock::time_point when) const {
    // Asked before mutex_ is taken: it locks the main loop, whose callbacks take mutex_ while
    // holding that lock. The opposite order here could deadlock.
    const double latency = sinkLatency();
    std::lock_guard lock(mutex_);
    if (marks_.empty()) return std::nullopt;
    // First guess from the nearest chunk, then the timeline around it.
    const auto nearest = std::min_element(marks_.begin(), marks_.end(), [&](const Mark& a, const Mark& b) {
        return std::abs(seconds(a.arrived) - seconds(when)) < std::abs(seconds(b.arrived) - seconds(when));
    });
    const auto zero = renderedAtZero(static_cast<double>(nearest->endFrame));
    if (!zero) return std::nullopt;
    // With frame 0 rendered at 10.01 s and a latency of 0.02 s, the moment 11.03 s gives 1.00 s,
    // frame 48000.
    return std::llround((seconds(when) - latency - *zero) * rate);
}

std::optional<std::chrono::steady_clock::time_point> MonitorCapture::timeOf(std::int64_t frame) const {
    const double latency = sinkLatency();
    std::lock_guard lock(mutex_);
    const auto zero = renderedAtZero(static_cast<double>(frame));
    if (!zero) return std::nullopt;
    // The reverse of frameAt: frame 48000 with the same numbers gives 10.01 + 1.00 + 0.02 = 11.03
    // s.
    const double at = *zero + static_cast<double>(frame) / rate + latency;
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(at)));
}

// The configured latency of the sink whose monitor this is: how far ahead of what it plays it renders.
double MonitorCapture::sinkLatency() const {
    // Lives on this call's stack and is filled in by callbacks on the main loop's thread, so each
    // operation must have ended before the function returns.
    struct Query {
        MonitorCapture const* capture;
        std::optional<std::uint32_t> sink;
        std::optional<double> latency;
        bool done = false;
    } query{this, {}, {}, false};
    pa_threaded_mainloop_lock(mainloop_);
    const auto wait = [&](pa_operation* operation) {
        if (!operation) return;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(mainloop_);
        pa_operation_unref(operation);
    };
    wait(pa_context_get_source_info_by_index(
        context_, pa_stream_get_device_index(stream_),
        [](pa_context*, const pa_source_info* info, int, void* data) {
            auto* q = static_cast<Query*>(data);
            // The callback is also called with a null info at the end of the list, so the pointer
            // is checked. A source that monitors no sink leaves `sink` empty, and the latency is
            // then 0.
            if (info && info->monitor_of_sink != PA_INVALID_INDEX) q->sink = info->monitor_of_sink;
            pa_threaded_mainloop_signal(q->capture->mainloop_, 0);
        },
        &query));
    if (query.sink)
        wait(pa_context_get_sink_info_by_index(
            context_, *query.sink,
            [](pa_context*, const pa_sink_info* info, int, void* data) {
                auto* q = static_cast<Query*>(data);
                // The server gives microseconds: 20000 becomes 0.02 s.
                if (info) q->latency = static_cast<double>(info->configured_latency) / 1e6;
                pa_threaded_mainloop_signal(q->capture->mainloop_, 0);
            },
            &query));
    pa_threaded_mainloop_unlock(mainloop_);
    return query.latency.value_or(0.0);
}

}  // namespace kiv::test
