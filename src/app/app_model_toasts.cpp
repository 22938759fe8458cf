/*
 * Runs a dismissal after a delay, replacing the one already pending in the caller's slot.
 */
#include "app/app_model.h"

namespace kiv {

void AppModel::dismissLater(std::optional<ModelTask>& task, Clock::Duration delay, std::function<void()> dismiss) {
    cancelTask(task);
    // The slot is captured by reference and must outlive the delay. It is emptied before dismiss
    // runs.
    task = after(delay, [&task, dismiss = std::move(dismiss)] {
        task.reset();
        dismiss();
    });
}

}  // namespace kiv
