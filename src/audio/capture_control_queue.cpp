/*
 * Runs posted tasks one at a time on a single worker, in order of due time. The mutex guards the
 * schedule and the ending flag, and a post wakes the worker to look again at the earliest entry.
 */
#include "audio/capture_control_queue.h"

#include <pthread.h>

namespace kiv {

CaptureControlQueue::CaptureControlQueue(const char* threadName) : thread_([this] { run(); }) {
    pthread_setname_np(thread_.native_handle(), threadName);
}

CaptureControlQueue::~CaptureControlQueue() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        tasks_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void CaptureControlQueue::postAfter(std::chrono::steady_clock::duration delay, Task task) {
    {
        std::lock_guard lock(mutex_);
        if (ending_) return;
        tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    changed_.notify_all();
}

void CaptureControlQueue::run() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (tasks_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto due = tasks_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            // A task posted with an earlier due time ends this wait, and the loop then takes it
            // first.
            changed_.wait_until(lock, due);
            continue;
        }
        Task task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        // Unlocked here so that a task can itself post without deadlocking.
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace kiv
