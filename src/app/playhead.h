#pragma once

#include "platform/core/clock.h"

#include <QObject>

namespace kiv {

// The play position of the selected clip, observed on its own so that its many changes a second redraw
// only the views that read it. `unwatched` and the drawing state are read and written by the per-frame
// drawing code without notifying anyone.
class Playhead final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double position READ position NOTIFY positionChanged)

public:
    explicit Playhead(Clock& clock, QObject* parent = nullptr);

    double position() const { return position_; }
    // Every assignment, also an equal one, stamps updatedAt and unwatched; only a change notifies.
    void setPosition(double seconds);

    Clock::TimePoint updatedAt;
    double unwatched = 0;
    double lastFrame = 0;                              // the position last drawn
    Clock::TimePoint lastFrameDate = Clock::TimePoint::min();  // the distant past

Q_SIGNALS:
    void positionChanged();

private:
    Clock& clock_;
    double position_ = 0;
};

// Seconds from `from` to `to`, without overflow for the distant past.
double secondsBetween(Clock::TimePoint from, Clock::TimePoint to);

}  // namespace kiv
