#pragma once

#include "app/app_model.h"
#include "platform/core/clock.h"
#include "shell/menu_bar_controller.h"

#include <QStringList>

namespace kiv::test {

// The tray's hooks as a person's commands reach the application, each noted in `calls`: starting and
// stopping set the model's take as a real take would.
inline MenuBarController::Hooks notingTrayHooks(QStringList& calls, ManualClock& clock, AppModel& model) {
    MenuBarController::Hooks given;
    given.startRecording = [&calls, &clock, &model](UsageHow how) {
        calls << "start " + usageHowWord(how);
        AppTake take;
        take.how = how;
        take.startedAt = clock.wallNow();
        take.resumedAt = clock.wallNow();
        model.take().setCurrent(take);
    };
    given.stopAndKeep = [&calls, &model] {
        calls << "stop";
        model.take().setCurrent(std::nullopt);
    };
    given.sourceLabel = [] { return QStringLiteral("Mac audio"); };
    given.refreshSourceApps = [&calls] { calls << "refresh sources"; };
    given.toggleSourcePopup = [&calls] { calls << "source popup"; };
    given.openSettings = [&calls] { calls << "settings"; };
    given.showMainWindow = [&calls] { calls << "main window"; };
    given.quit = [&calls] { calls << "quit"; };
    return given;
}

}  // namespace kiv::test
