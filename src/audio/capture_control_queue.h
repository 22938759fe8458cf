#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kiv {

// A serial queue on a thread of its own for a capture source's control work: rebuilding after an
// output change and the retries 0.25 s apart. Work posted for later waits on the steady clock.
// Destroying the queue drops what has not started and waits for what runs.
class CaptureControlQueue final {
public:
    using Task = std::function<void()>;

    explicit CaptureControlQueue(const char* threadName);
    ~CaptureControlQueue();
    CaptureControlQueue(const CaptureControlQueue&) = delete;
    CaptureControlQueue& operator=(const CaptureControlQueue&) = delete;

    void post(Task task) { postAfter(std::chrono::milliseconds(0), std::move(task)); }
    void postAfter(std::chrono::steady_clock::duration delay, Task task);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, Task> tasks_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace kiv
