#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace kiv {

// Time and timers behind one interface, so that tests run timed behaviour in virtual time.
// `schedule` runs the function once on the context object's thread after the delay, unless the timer
// was cancelled or the context was destroyed first. Call it from the context's thread.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;      // monotonic
    virtual QDateTime wallNow() const = 0;  // UTC
    virtual TimerId schedule(Duration delay, QObject* context, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    static Clock& system();
};

// The real clock: steady_clock, the system's date and QTimers.
class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    QDateTime wallNow() const override;
    TimerId schedule(Duration delay, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    std::mutex mutex_;
    TimerId next_ = 1;
    std::map<TimerId, QObject*> timers_;
};

// A clock that moves only when told. `advance` runs every timer that falls due, in time order, with
// now() set to each timer's due time while it runs; timers scheduled meanwhile run too if they fall due.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime wallStart = QDateTime::fromSecsSinceEpoch(1'773'480'000, Qt::UTC));

    TimePoint now() const override;
    QDateTime wallNow() const override;
    TimerId schedule(Duration delay, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(Duration by);
    std::size_t pendingTimers() const;

private:
    struct Timer {
        TimePoint due;
        QObject* context;
        std::function<void()> fn;
        bool contextAlive;
    };
    mutable std::mutex mutex_;
    TimePoint now_{};
    QDateTime wallStart_;
    TimerId next_ = 1;
    std::map<TimerId, Timer> timers_;
    std::map<TimerId, QMetaObject::Connection> guards_;
};

}  // namespace kiv
