#pragma once

#include "shell/app_windows.h"

#include <QQuickWindow>
#include <QString>
#include <QTest>

namespace kiv::test {

// Waits until the windows on screen are exactly those named, and the one not named is not made.
inline bool settlesOn(AppWindows& windows, bool main, bool firstRun) {
    return QTest::qWaitFor([&] {
        auto shown = [&](const QString& id) { return windows.window(id) && windows.window(id)->isVisible(); };
        return shown(AppWindows::main) == main && shown(AppWindows::firstRun) == firstRun &&
               (main || !windows.window(AppWindows::main)) && (firstRun || !windows.window(AppWindows::firstRun));
    }, 20000);  // a launch of the sanitizer build on a busy machine takes seconds
}

}  // namespace kiv::test
