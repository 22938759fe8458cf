#include "app/live_levels.h"

#include "app/playhead.h"

#include <algorithm>
#include <cmath>

namespace kiv {

void LiveLevels::setValues(QList<double> values) {
    const bool changed = !(values_ == values);
    values_ = std::move(values);
    unwatched = values_;
    if (changed) Q_EMIT valuesChanged();
}

void LiveLevels::append(double value) {
    // The drawing's share is let go first, so the list grows where it is.
    unwatched = QList<double>();
    values_.append(value);
    unwatched = values_;
    Q_EMIT valuesChanged();
}

std::pair<int, double> LiveLevels::advance(Clock::TimePoint now, double rate) {
    const double target = static_cast<double>(unwatched.size());
    const auto current = [this] { return std::pair{static_cast<int>(std::trunc(shown)), shown - std::floor(shown)}; };
    double dt = secondsBetween(lastFrame, now);
    // A second call within the same display frame moves nothing.
    if (dt < 0.003) return current();
    dt = std::min(dt, 0.1);
    const double steps = std::max(1.0, std::round(dt * 60));
    lastFrame = now;
    double next = shown + rate * steps / 60;
    double moved = 0;
    if (std::abs(next - target) > 24) {
        moved = target;
    } else {
        if (std::abs(target - 0.5 - next) >= 1.5) next += (target - 0.5 - next) * 0.02;
        moved = std::max(next, shown);
    }
    shown = std::min(moved, target + 0.999);
    return current();
}

}  // namespace kiv
