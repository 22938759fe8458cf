#pragma once

#include "support/run_timing.h"

#include <QElapsedTimer>
#include <QQuickWindow>

#include <cstdio>

namespace kiv::bench {

// Per cent of one core over a stretch of the event loop: the whole process, and its main thread (the
// model, QML and, with the software renderer, the drawing); and the frames a window drew a second.
struct WindowPhase {
    double cpuPercent = 0;
    double mainPercent = 0;
    double framesPerSecond = 0;
};

// Runs the event loop for `seconds`, counting the frames `window` draws if there is one.
inline WindowPhase measurePhase(QQuickWindow* window, double seconds) {
    int frames = 0;
    QMetaObject::Connection counting;
    if (window) counting = QObject::connect(window, &QQuickWindow::afterRendering, [&] { ++frames; });
    const double before = processSeconds();
    const double mainBefore = threadSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(static_cast<qint64>(seconds * 1000));
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    QObject::disconnect(counting);
    return {100 * (processSeconds() - before) / elapsed, 100 * (threadSeconds() - mainBefore) / elapsed,
            frames / elapsed};
}

// The phases as a table: the heading, then a row a phase.
inline void printPhaseHeading() { std::printf("%% of one core      process  main thread  frames/s\n"); }
inline void printPhase(const char* name, const WindowPhase& phase) {
    std::printf("%-18s %7.2f  %11.2f  %8.1f\n", name, phase.cpuPercent, phase.mainPercent, phase.framesPerSecond);
}

// The environment of a window benchmark, before the application object: offscreen unless
// QT_QPA_PLATFORM names another platform, the software renderer, motion as a user has it.
inline void prepareWindowBenchmark() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qunsetenv("KIV_REDUCE_MOTION");
    qputenv("KIV_UNDER_TEST", "1");
}

}  // namespace kiv::bench
