#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::test {

// Records a sink's monitor (stereo float at 48 kHz) on a thread of its own, noting for every chunk when
// its last frame was rendered, so a test can say which frame was heard at a given moment.
class MonitorCapture final {
public:
    MonitorCapture(const std::string& server, const std::string& source);
    ~MonitorCapture();
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    bool ok() const { return ok_; }
    std::vector<float> samples() const;  // interleaved
    std::size_t frames() const;
    // The frame rendered at `when`, interpolated between the chunks around it.
    std::optional<std::int64_t> frameAt(std::chrono::steady_clock::time_point when) const;

private:
    struct Mark {
        std::int64_t endFrame;
        std::chrono::steady_clock::time_point rendered;
    };
    void run();

    void* simple_ = nullptr;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Mark> marks_;
    std::thread thread_;
};

}  // namespace kiv::test
