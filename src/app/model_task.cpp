/*
 * Implements cancellation through the state that all copies of a handle share.
 */
#include "app/model_task.h"

namespace kiv {

void ModelTask::cancel() {
    state_->cancelled = true;
    if (state_->clock && state_->timer) state_->clock->cancel(*state_->timer);
    state_->timer.reset();
}

void ModelTask::sleepThen(Clock& clock, Clock::Duration delay, QObject* context, std::function<void()> fn) {
    if (isCancelled()) return;
    state_->clock = &clock;
    // The callback holds the shared state itself, so the flag stays readable after the last handle
    // is gone.
    state_->timer = clock.schedule(delay, context, [state = state_, fn = std::move(fn)] {
        state->timer.reset();
        if (!state->cancelled) fn();
    });
}

void cancelTask(std::optional<ModelTask>& task) {
    if (task) task->cancel();
    task.reset();
}

}  // namespace kiv
