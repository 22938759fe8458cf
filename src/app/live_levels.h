#pragma once

#include "platform/core/clock.h"

#include <QList>
#include <QObject>

#include <utility>

namespace kiv {

// The level strip of the take under way: one value per level report. Observed on its own; `unwatched`
// and the scroll state are for the per-frame drawing code, which must not notify anyone.
class LiveLevels final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<double> values READ values NOTIFY valuesChanged)

public:
    using QObject::QObject;

    const QList<double>& values() const { return values_; }
    // Every assignment, also an equal one, copies the list into unwatched; only a change notifies.
    void setValues(QList<double> values);
    // One more value at the end, in place: a take's levels grow without being copied each time.
    void append(double value);

    // Moves the smoothed scroll position towards the newest value in steps of 1/60 s, never backwards
    // except by a jump when more than 24 values behind. Returns its whole part and its fraction.
    std::pair<int, double> advance(Clock::TimePoint now, double rate);

    QList<double> unwatched;
    double shown = 0;
    Clock::TimePoint lastFrame = Clock::TimePoint::min();

Q_SIGNALS:
    void valuesChanged();

private:
    QList<double> values_;
};

}  // namespace kiv
