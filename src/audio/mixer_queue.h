#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kiv {

// The mixer's serial queue: one thread that runs posted tasks in order and, when started, a repeating
// timer on the steady clock. Ticks and tasks never overlap, so everything they touch needs no lock.
class MixerQueue final {
public:
    MixerQueue();
    ~MixerQueue();
    MixerQueue(const MixerQueue&) = delete;
    MixerQueue& operator=(const MixerQueue&) = delete;

    void async(std::function<void()> task);
    // Runs `task` on the queue and waits for it; runs it at once when called from the queue itself.
    // An exception of the task is rethrown here.
    void sync(const std::function<void()>& task);
    bool onQueue() const { return std::this_thread::get_id() == thread_.get_id(); }

    // First tick one period from now; late ticks are skipped, not bunched.
    void startTimer(std::chrono::nanoseconds period, std::function<void()> handler);
    void cancelTimer();

private:
    using SteadyClock = std::chrono::steady_clock;
    struct Timer {
        std::chrono::nanoseconds period;
        SteadyClock::time_point due;
        std::function<void()> handler;
    };

    void run();
    std::optional<std::function<void()>> nextWork(std::unique_lock<std::mutex>& guard);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::optional<Timer> timer_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kiv
