#pragma once

#include "library/serial_queue.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>

namespace kiv {

// What a piece of work on the take thread gave: its value, or the exception it threw.
template <typename T>
struct TakeOutcome {
    T value{};
    std::exception_ptr error;
};

// Runs `work` on the take queue (after everything queued before it) and hands its outcome to `done`
// on the context's thread; nothing comes back once the context is gone.
template <typename T>
void runOnTakeThread(SerialQueue& queue, QObject* context, std::function<T()> work,
                     std::function<void(TakeOutcome<T>)> done) {
    queue.async([context = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
        TakeOutcome<T> outcome;
        try {
            outcome.value = work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        if (!context) return;
        QMetaObject::invokeMethod(
            context.data(), [done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); },
            Qt::QueuedConnection);
    });
}

}  // namespace kiv
