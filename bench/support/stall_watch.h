#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>

#include <cstdio>
#include <functional>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>
#include <string>

namespace kiv::bench {

// Watches the main thread: a busy stretch runs from the first event handled after the event loop
// blocked (or from its waking) until it is about to block again, so a run of short events that keeps
// input waiting counts as one stretch. Each stretch also has the thread's own CPU time and the time
// it stood ready but waiting for a core (the scheduler's run delay), which tells work of ours, and
// waits of ours (disk, locks), from a loaded machine. The slowest single event is named (receiver
// class and event type).
class StallWatch final : public QObject {
public:
    struct Stretch {
        double wallMs = 0;
        double cpuMs = 0;
        double runDelayMs = 0;  // ready to run, waiting for a core
        int mark = 0;           // what `marker` gave when the stretch ended
        double ownMs() const { return wallMs - runDelayMs; }
    };

    ~StallWatch() override {
        if (schedstat >= 0) ::close(schedstat);
    }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;
    StallWatch() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { begin(); });
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { end(); });
    }

    void start() {
        longest = {};
        mostCpu = {};
        longestOwn = {};
        slowestEventMs = 0;
        slowestEvent.clear();
        watching = true;
        open = false;
    }
    void stop() {
        end();
        watching = false;
    }

    // Called by the application's notify around each delivery.
    void enter() {
        if (depth++ == 0) {
            begin();
            event.start();
        }
    }
    void leave(const char* receiver, QEvent::Type type) {
        if (--depth != 0 || !watching) return;
        const double ms = double(event.nsecsElapsed()) / 1e6;
        if (ms > slowestEventMs) {
            slowestEventMs = ms;
            slowestEvent = std::string(receiver) + " event " +
                std::to_string(int(type));
        }
    }

    std::function<int()> marker;  // tells where a stretch happened (a count of the benchmark's own)
    Stretch longest;         // by wall time
    Stretch mostCpu;         // by the thread's CPU time
    Stretch longestOwn;      // by the wall time less the run delay
    double slowestEventMs = 0;
    std::string slowestEvent;

private:
    static double cpuNow() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    // The main thread's run delay so far, from /proc/thread-self/schedstat (0 where it cannot be read).
    double runDelayNow() {
        if (schedstat < 0) schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        char text[96] = {};
        if (schedstat < 0 || ::pread(schedstat, text, sizeof text - 1, 0) <= 0) return 0;
        unsigned long long ran = 0;
        unsigned long long waited = 0;
        if (std::sscanf(text, "%llu %llu", &ran, &waited) != 2) return 0;
        return double(waited) / 1e6;
    }
    void begin() {
        if (!watching || open) return;
        open = true;
        wall.start();
        cpuStart = cpuNow();
        runDelayStart = runDelayNow();
    }
    void end() {
        if (!watching || !open) return;
        open = false;
        const Stretch stretch{double(wall.nsecsElapsed()) / 1e6, cpuNow() - cpuStart, runDelayNow() - runDelayStart,
                              marker ? marker() : 0};
        if (stretch.wallMs > longest.wallMs) longest = stretch;
        if (stretch.cpuMs > mostCpu.cpuMs) mostCpu = stretch;
        if (stretch.ownMs() > longestOwn.ownMs()) longestOwn = stretch;
    }

    bool watching = false;
    bool open = false;
    int depth = 0;
    QElapsedTimer wall;
    QElapsedTimer event;
    double cpuStart = 0;
    double runDelayStart = 0;
    int schedstat = -1;
};

// An application whose every delivery the watch sees.
template <typename Base>
class WatchedApplication final : public Base {
public:
    WatchedApplication(int& argc, char** argv) : Base(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override {
        if (!watch) return Base::notify(receiver, event);
        // Read before the delivery, which may delete the receiver.
        const QEvent::Type type = event->type();
        const char* name = receiver ? receiver->metaObject()->className() : "?";
        watch->enter();
        const bool result = Base::notify(receiver, event);
        watch->leave(name, type);
        return result;
    }
    StallWatch* watch = nullptr;
};

}  // namespace kiv::bench
