#pragma once

#include "app/app_model.h"
#include "platform/core/clock.h"
#include "shell/menu_bar_controller.h"

#include <chrono>
#include <optional>

namespace kiv::bench {

// Menu-bar hooks that start a take at once, as if its first audio had come, noting when the start
// was asked for; keeping it ends it. For measuring what happens up to the start, not the take.
inline MenuBarController::Hooks pretendTakeHooks(AppModel& model, const Clock& clock,
                                                 std::optional<std::chrono::steady_clock::time_point>& started) {
    MenuBarController::Hooks hooks;
    hooks.startRecording = [&model, &clock, &started](UsageHow) {
        started = std::chrono::steady_clock::now();
        AppTake take;
        take.audioStarted = true;
        take.resumedAt = clock.wallNow();
        model.take().setCurrent(take);
    };
    hooks.stopAndKeep = [&model] { model.take().setCurrent(std::nullopt); };
    hooks.sourceLabel = [] { return QStringLiteral("Mac audio"); };
    return hooks;
}

}  // namespace kiv::bench
