#include "animation_clock.h"

#include <QCoreApplication>

#include <algorithm>

namespace kiv::test {

namespace {

std::weak_ptr<AnimationClock>& installed() {
    static std::weak_ptr<AnimationClock> clock;
    return clock;
}

}  // namespace

AnimationClock::AnimationClock() { install(); }

AnimationClock::~AnimationClock() { uninstall(); }

std::shared_ptr<AnimationClock> AnimationClock::shared() {
    std::shared_ptr<AnimationClock> clock = installed().lock();
    if (!clock) {
        clock = std::make_shared<AnimationClock>();
        installed() = clock;
    }
    return clock;
}

void AnimationClock::start() {
    // The animation system counts from the driver's start: a driver restarted later must not jump.
    startedAt_ = now_;
    QAnimationDriver::start();
}

void AnimationClock::advance(std::chrono::milliseconds time) {
    constexpr qint64 frame = 16;
    // Animations that were just started register with the timer through the event queue, in two
    // queued steps (the animation, then the timer that starts this driver).
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    for (qint64 left = time.count(); left > 0;) {
        const qint64 step = std::min(frame, left);
        now_ += step;
        left -= step;
        // Stopped, nothing eases; what runs then are pauses and timers, which keep the wall clock.
        if (isRunning()) QAnimationDriver::advance();
        QCoreApplication::processEvents();
    }
}

}  // namespace kiv::test
