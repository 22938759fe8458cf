/*
 * Runs queued functions on one thread. Callers append to work_ under mutex_ and wake the thread,
 * which takes items from the front; stopping_ ends it once work_ is empty.
 */
#include "library/serial_queue.h"

#include <future>

namespace kiv {

// thread_ is declared last in the class, so the members run() uses exist before it starts.
SerialQueue::SerialQueue(QString label) : label_(std::move(label)), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work) {
    std::promise<void> done;
    async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            if (work_.empty()) return;  // stopping, with nothing left to do
            next = std::move(work_.front());
            work_.pop_front();
        }
        // Run without the lock, so that the work may itself queue more.
        next();
    }
}

}  // namespace kiv
