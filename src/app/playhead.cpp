/*
 * Stores and timestamps the play position, and measures the time between two clock readings in
 * floating-point seconds.
 */
#include "app/playhead.h"

#include <chrono>

namespace kiv {

Playhead::Playhead(Clock& clock, QObject* parent) : QObject(parent), updatedAt(clock.now()), clock_(clock) {}

void Playhead::setPosition(double seconds) {
    const bool changed = !(position_ == seconds);
    position_ = seconds;
    updatedAt = clock_.now();
    unwatched = seconds;
    if (changed) Q_EMIT positionChanged();
}

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
    using Seconds = std::chrono::duration<double>;
    // Each side becomes a double before the subtraction, since integer ticks would overflow with
    // TimePoint::min().
    return Seconds(to.time_since_epoch()).count() - Seconds(from.time_since_epoch()).count();
}

}  // namespace kiv
