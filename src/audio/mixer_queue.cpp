/*
 * Runs posted tasks and a repeating timer on one thread. Callers change the shared state under the
 * mutex and wake the thread, which picks its next work under the same mutex but runs it unlocked,
 * so work may itself post tasks or change the timer.
 */
#include "audio/mixer_queue.h"

#include <future>

namespace kiv {

MixerQueue::MixerQueue() : thread_([this] { run(); }) {}

// Tasks already posted still run before the thread ends, so a sync call in progress gets its
// answer. Must not run on the queue's own thread, which cannot join itself.
MixerQueue::~MixerQueue() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        timer_.reset();
    }
    wake_.notify_all();
    thread_.join();
}

void MixerQueue::async(std::function<void()> task) {
    {
        std::lock_guard guard(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void MixerQueue::sync(const std::function<void()>& task) {
    // Waiting here from the queue's own thread would block forever.
    if (onQueue()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void MixerQueue::startTimer(std::chrono::nanoseconds period, std::function<void()> handler) {
    {
        std::lock_guard guard(mutex_);
        timer_ = Timer{period, SteadyClock::now() + period, std::move(handler)};
    }
    wake_.notify_all();
}

// Doesn't wait for a tick that is already running.
void MixerQueue::cancelTimer() {
    std::lock_guard guard(mutex_);
    timer_.reset();
}

// Waits for a task or a due tick; none once the queue stops.
std::optional<std::function<void()>> MixerQueue::nextWork(std::unique_lock<std::mutex>& guard) {
    for (;;) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            return task;
        }
        if (stopping_) return std::nullopt;
        if (!timer_) {
            wake_.wait(guard);
            continue;
        }
        const auto now = SteadyClock::now();
        // A tick due at 100 ms but noticed at 150 with a 20 ms period runs once and is next due at
        // 160. The period must be positive or the loop never ends.
        if (now >= timer_->due) {
            while (timer_->due <= now) timer_->due += timer_->period;
            // A copy, so cancelTimer can drop the timer while the handler runs.
            return timer_->handler;
        }
        wake_.wait_until(guard, timer_->due);
    }
}

void MixerQueue::run() {
    std::unique_lock guard(mutex_);
    while (auto work = nextWork(guard)) {
        guard.unlock();
        (*work)();
        guard.lock();
    }
}

}  // namespace kiv
