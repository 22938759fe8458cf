/*
 * Implements real time on top of QTimer and virtual time on top of a map of due times. Both clocks
 * hand out rising ids and guard their maps with a mutex, which is released before a callback runs,
 * so a callback may itself call schedule or cancel. Virtual time moves only in advance, which also
 * runs the callbacks on the calling thread.
 */
#include "platform/core/clock.h"

#include <QPointer>
#include <QTimer>

namespace kiv {

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

Clock::TimePoint SystemClock::now() const { return std::chrono::steady_clock::now(); }

QDateTime SystemClock::wallNow() const { return QDateTime::currentDateTimeUtc(); }

// The timer is entered in the map before it starts, so cancel can find it as soon as the caller
// has the id.
Clock::TimerId SystemClock::schedule(Duration delay, QObject* context, std::function<void()> fn) {
    auto* timer = new QTimer(context);  // owned by the context: dies with it
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = next_++;
        timers_[id] = timer;
    }
    // The id is erased before fn runs, so cancelling it from inside fn does nothing. deleteLater
    // defers the deletion, which keeps this lambda and its captured fn alive during the call.
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
        {
            std::lock_guard lock(mutex_);
            timers_.erase(id);
        }
        timer->deleteLater();
        fn();
    });
    // Covers a context destroyed before the timer fires. After a normal run the id is already gone
    // and, as ids are not reused, the second erase does nothing.
    QObject::connect(timer, &QObject::destroyed, [this, id] {
        std::lock_guard lock(mutex_);
        timers_.erase(id);
    });
    // Rounds up so the timer is not set shorter than asked: 1.2 ms becomes 2 ms, and a negative
    // delay becomes 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    timer->start(static_cast<int>(std::max<long long>(0, ms)));
    return id;
}

// Ids that have fired, were cancelled or were never issued are ignored.
void SystemClock::cancel(TimerId id) {
    QPointer<QObject> timer;
    {
        std::lock_guard lock(mutex_);
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;
        timer = found->second;
        timers_.erase(found);
    }
    if (timer) timer->deleteLater();
    if (auto* t = qobject_cast<QTimer*>(timer.data())) t->stop();
}

ManualClock::ManualClock(QDateTime wallStart) : wallStart_(std::move(wallStart)) {}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

QDateTime ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    // now_ starts at the epoch, so its distance from there is the virtual time elapsed: after
    // advancing 1500 ms the date is wallStart_ plus 1500 ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch()).count();
    return wallStart_.addMSecs(ms);
}

Clock::TimerId ManualClock::schedule(Duration delay, QObject* context, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    const TimerId id = next_++;
    timers_[id] = Timer{now_ + std::max(delay, Duration::zero()), context, std::move(fn), true};
    if (context) {
        // The entry is only marked, not erased: it still counts in pendingTimers until advance
        // reaches it and drops it without calling fn.
        guards_[id] = QObject::connect(context, &QObject::destroyed, [this, id] {
            std::lock_guard inner(mutex_);
            if (auto found = timers_.find(id); found != timers_.end()) found->second.contextAlive = false;
        });
    }
    return id;
}

void ManualClock::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
    if (auto found = guards_.find(id); found != guards_.end()) {
        QObject::disconnect(found->second);
        guards_.erase(found);
    }
}

// With timers due at 10 and 30, advancing from 0 by 20 runs the first at 10, then leaves now_ at
// 20 with the second pending. The search restarts after each callback because the callback may
// have added or cancelled timers. On equal due times the lower id wins, so they run in the order
// they were scheduled.
void ManualClock::advance(Duration by) {
    TimePoint target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + by;
    }
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            auto earliest = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.due <= target && (earliest == timers_.end() || it->second.due < earliest->second.due))
                    earliest = it;
            if (earliest == timers_.end()) {
                now_ = target;
                return;
            }
            now_ = std::max(now_, earliest->second.due);
            if (earliest->second.contextAlive) fn = std::move(earliest->second.fn);
            if (auto guard = guards_.find(earliest->first); guard != guards_.end()) {
                QObject::disconnect(guard->second);
                guards_.erase(guard);
            }
            timers_.erase(earliest);
        }
        if (fn) fn();
    }
}

std::size_t ManualClock::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

}  // namespace kiv
