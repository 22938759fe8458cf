#pragma once

#include "audio/capture/process_usage.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <ctime>
#include <functional>

namespace kiv::bench {

// CPU seconds the whole process (every thread) has used so far.
inline double processSeconds() { return ProcessUsage::now().cpuSeconds; }

// CPU seconds the calling thread has used so far.
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the event loop for `ms` and nothing else.
inline void runFor(qint64 ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds (checked every 2 ms) or `limitMs` passes.
inline bool runUntil(const std::function<bool()>& done, qint64 limitMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(2);
    loop.exec();
    return done();
}

}  // namespace kiv::bench
