#pragma once

#include "platform/core/clock.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kiv {

// A handle of one cancellable piece of the model's work: a timer on the injectable clock, or a
// background job whose result comes back to the main thread. Copies share one state, so the handle
// kept in a model property and the one the work checks are the same task. Cancelling stops a timer
// that has not fired and makes `isCancelled` true for work that checks it on return.
class ModelTask final {
public:
    ModelTask() : state_(std::make_shared<State>()) {}

    void cancel();
    bool isCancelled() const { return state_->cancelled.load(); }

    // Runs `fn` once on the context's thread after `delay`, unless the task was cancelled first or the
    // context is gone. Call from the context's thread.
    void sleepThen(Clock& clock, Clock::Duration delay, QObject* context, std::function<void()> fn);

    // Identity: two handles are equal when they stand for the same task.
    bool operator==(const ModelTask& other) const { return state_ == other.state_; }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        Clock* clock = nullptr;
        std::optional<Clock::TimerId> timer;
    };
    std::shared_ptr<State> state_;
};

// Cancels the task held in a task property, when there is one, and empties the property.
void cancelTask(std::optional<ModelTask>& task);

}  // namespace kiv
