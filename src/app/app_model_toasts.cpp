#include "app/app_model.h"

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto landedMarkTime = 700ms;
constexpr auto justAddedMarkTime = 600ms;

}  // namespace

void AppModel::dismissLater(std::optional<ModelTask>& task, Clock::Duration delay, std::function<void()> dismiss) {
    cancelTask(task);
    task = after(delay, [&task, dismiss = std::move(dismiss)] {
        task.reset();
        dismiss();
    });
}

// A cancelled mark timer leaves the mark alone: a newer clip owns it and has its own timer.
void AppModel::clearJustAddedLater() {
    dismissLater(justAddedTask, landedMarkTime, [this] { setLandedID(std::nullopt); });
}

void AppModel::markJustAddedLater() {
    after(justAddedMarkTime, [this] { setJustAddedID(std::nullopt); });
}

}  // namespace kiv
