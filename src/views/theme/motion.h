#pragma once

#include "views/theme/theme_animation.h"

#include <QEasingCurve>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kiv {

// One keyframe: move to `value` over `duration` seconds along `curve`, or jump there at once when the
// duration is 0 or less.
struct Step {
    double value = 0;
    double duration = 0;
    UnitCurve curve = settleCurve;
};

namespace MotionMath {

// The curve as Qt's animations take it.
QEasingCurve easingCurve(const UnitCurve& curve);
double curveValue(const UnitCurve& curve, double progress);
// The value of a track that starts at `initial` and runs through `steps`, `seconds` after it started.
double trackValue(double initial, const std::vector<Step>& steps, double seconds);
double trackLength(const std::vector<Step>& steps);
// A breathing mark's opacity: 20 % to 100 % and back, a cycle every 2.8 s, dim at the start.
double breathingOpacity(double seconds);
// A blinking status light is on for the first half of every second.
bool statusDotOn(double seconds);

}  // namespace MotionMath

// The shared curves and the keyframe arithmetic for QML: `Motion.settleCurve` (for
// easing.bezierCurve), `Motion.step(value, seconds, Motion.settleCurve)`, and the values the
// animated kit items show at a time.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList settleCurve READ settle CONSTANT)
    Q_PROPERTY(QVariantList overshootCurve READ overshoot CONSTANT)
    Q_PROPERTY(QVariantList easeInCurve READ easeIn CONSTANT)
    Q_PROPERTY(QVariantList easeInOutCurve READ easeInOut CONSTANT)

public:
    using QObject::QObject;

    QVariantList settle() const { return settleCurve.bezierSpline(); }
    QVariantList overshoot() const { return overshootCurve.bezierSpline(); }
    QVariantList easeIn() const { return easeInCurve.bezierSpline(); }
    QVariantList easeInOut() const { return easeInOutCurve.bezierSpline(); }

    Q_INVOKABLE QVariantMap step(double value, double seconds, const QVariantList& curve) const;
    Q_INVOKABLE double trackValue(double initial, const QVariantList& steps, double seconds) const;
    Q_INVOKABLE double trackLength(const QVariantList& steps) const;
    Q_INVOKABLE double breathingOpacity(double seconds) const { return MotionMath::breathingOpacity(seconds); }
    Q_INVOKABLE bool statusDotOn(double seconds) const { return MotionMath::statusDotOn(seconds); }

    static std::vector<Step> steps(const QVariantList& list);
};

}  // namespace kiv
