/*
 * Computes animation values as pure functions of elapsed time, so the caller owns the clock and
 * can ask for any moment in any order. A track is a start value followed by timed steps, each
 * easing from where the last one ended. QML builds steps as maps with Motion::step, and
 * Motion::steps turns them back into structs for the MotionMath functions.
 */
#include "views/theme/motion.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace MotionMath {

QEasingCurve easingCurve(const UnitCurve& curve) {
    QEasingCurve easing(QEasingCurve::BezierSpline);
    // The spline starts at (0, 0) by itself and has to end at (1, 1) to cover the whole progress
    // range.
    easing.addCubicBezierSegment(QPointF(curve.x1, curve.y1), QPointF(curve.x2, curve.y2), QPointF(1, 1));
    return easing;
}

double curveValue(const UnitCurve& curve, double progress) {
    return easingCurve(curve).valueForProgress(std::clamp(progress, 0.0, 1.0));
}

double trackValue(double initial, const std::vector<Step>& steps, double seconds) {
    double value = initial;
    double start = 0;
    for (const Step& step : steps) {
        // A step without length jumps to its value once the earlier steps are over, and skipping
        // it here avoids dividing by zero below.
        if (step.duration <= 0) {
            value = step.value;
            continue;
        }
        // From 0, with steps to 10 in 1 second and to 20 in 2, second 2 is halfway through the
        // later step: 10 plus 10 times the curve at 0.5.
        if (seconds < start + step.duration) {
            const double progress = (seconds - start) / step.duration;
            return value + (step.value - value) * curveValue(step.curve, progress);
        }
        value = step.value;
        start += step.duration;
    }
    return value;
}

double trackLength(const std::vector<Step>& steps) {
    double total = 0;
    for (const Step& step : steps) total += std::max(0.0, step.duration);
    // Negative durations count as zero, matching trackValue, which adds no time for them.
    return total;
}

double breathingOpacity(double seconds) {
    const double d = std::fmod(std::max(0.0, seconds), 2.8);
    // Rises for 1.4 seconds and falls for 1.4: at 2.1 seconds p is 0.7 / 1.4 = 0.5 on the way
    // down. Opacity stays between 0.2 and 1 as the curve runs from 0 to 1.
    const double p = d < 1.4 ? d / 1.4 : (2.8 - d) / 1.4;
    return 0.2 + 0.8 * curveValue(easeInOutCurve, p);
}

bool statusDotOn(double seconds) {
    const double fraction = seconds - std::floor(seconds);
    return fraction < 0.5;
}

}  // namespace MotionMath

namespace {

UnitCurve curveFrom(const QVariantList& list) {
    // An absent or short list falls back to the settle curve, and entries past the fourth are
    // ignored.
    if (list.size() < 4) return settleCurve;
    return {list[0].toDouble(), list[1].toDouble(), list[2].toDouble(), list[3].toDouble()};
}

}  // namespace

QVariantMap Motion::step(double value, double seconds, const QVariantList& curve) const {
    // These keys must match the ones steps reads, since a missing duration would read as 0 and
    // turn the step into a jump.
    return {{"value", value}, {"duration", seconds}, {"curve", curve}};
}

std::vector<Step> Motion::steps(const QVariantList& list) {
    std::vector<Step> result;
    for (const QVariant& entry : list) {
        const QVariantMap map = entry.toMap();
        result.push_back({map.value("value").toDouble(), map.value("duration").toDouble(),
                          curveFrom(map.value("curve").toList())});
    }
    return result;
}

double Motion::trackValue(double initial, const QVariantList& list, double seconds) const {
    return MotionMath::trackValue(initial, steps(list), seconds);
}

double Motion::trackLength(const QVariantList& list) const { return MotionMath::trackLength(steps(list)); }

}  // namespace kiv
