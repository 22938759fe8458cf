/*
 * Reads a PulseAudio monitor source in 5 ms chunks on a background thread, appending the samples
 * and a time mark for each chunk under one mutex. The accessors take the same mutex and may be
 * called while recording goes on. When the stream can't be opened no thread starts, and they find
 * nothing.
 */
#include "monitor_capture.h"

#include <pulse/simple.h>

#include <algorithm>
#include <cmath>

namespace kiv::test {

MonitorCapture::MonitorCapture(const std::string& server, const std::string& source) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = 240 * 8;  // 5 ms
    int error = 0;
    simple_ = pa_simple_new(server.c_str(), "KIV player test", PA_STREAM_RECORD, source.c_str(), "monitor", &spec,
                            nullptr, &attributes, &error);
    ok_ = simple_ != nullptr;
    if (ok_) thread_ = std::thread([this] { run(); });
}

MonitorCapture::~MonitorCapture() {
    stop_ = true;
    // The thread must end before the stream it reads from is freed. It looks at `stop_` only
    // between reads, so the join can wait for a chunk to arrive.
    if (thread_.joinable()) thread_.join();
    if (simple_) pa_simple_free(static_cast<pa_simple*>(simple_));
}

void MonitorCapture::run() {
    std::vector<float> chunk(240 * 2);
    auto* simple = static_cast<pa_simple*>(simple_);
    while (!stop_) {
        int error = 0;
        if (pa_simple_read(simple, chunk.data(), chunk.size() * sizeof(float), &error) < 0) return;
        const auto now = std::chrono::steady_clock::now();
        const pa_usec_t latency = pa_simple_get_latency(simple, &error);
        // Locked only after the blocking read, so callers never wait for audio to arrive.
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), chunk.begin(), chunk.end());
        // The latency says how long ago the chunk sounded: with 12 ms of it, the mark lies 12 ms
        // before the read returned.
        marks_.push_back({static_cast<std::int64_t>(samples_.size() / 2), now - std::chrono::microseconds(latency)});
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

// The sink renders at a steady rate: every chunk near `when` gives an estimate, and the median of them
// is robust to the jitter of when the reads returned.
std::optional<std::int64_t> MonitorCapture::frameAt(std::chrono::steady_clock::time_point when) const {
    std::lock_guard lock(mutex_);
    std::vector<double> estimates;
    for (const auto& mark : marks_) {
        const double apart = std::chrono::duration<double>(when - mark.rendered).count();
        // A mark at frame 48000 taken 10 ms before `when` estimates 48480; one taken 10 ms after
        // it subtracts 480 instead. Marks over 0.3 s away are left out, and with none near enough
        // there is no answer.
        if (std::abs(apart) <= 0.3) estimates.push_back(static_cast<double>(mark.endFrame) + apart * 48000.0);
    }
    if (estimates.empty()) return std::nullopt;
    std::nth_element(estimates.begin(), estimates.begin() + static_cast<std::ptrdiff_t>(estimates.size() / 2), estimates.end());
    return static_cast<std::int64_t>(estimates[estimates.size() / 2]);
}

}  // namespace kiv::test
