#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// A cubic timing curve from (0, 0) to (1, 1) through two control points.
struct UnitCurve {
    qreal x1 = 0;
    qreal y1 = 0;
    qreal x2 = 1;
    qreal y2 = 1;

    bool operator==(const UnitCurve&) const = default;

    // What QML's Easing.BezierSpline takes: the two control points and the end point.
    QVariantList bezierSpline() const { return {x1, y1, x2, y2, 1.0, 1.0}; }
};

inline constexpr UnitCurve settleCurve{0.2, 0.8, 0.2, 1.0};
inline constexpr UnitCurve overshootCurve{0.25, 1.25, 0.45, 1.0};
inline constexpr UnitCurve easeInCurve{0.5, 0.0, 1.0, 1.0};
// The platform's named curves, as the cubic curves they stand for.
inline constexpr UnitCurve easeInOutCurve{0.42, 0.0, 0.58, 1.0};
inline constexpr UnitCurve easeOutCurve{0.0, 0.0, 0.58, 1.0};
inline constexpr UnitCurve linearCurve{0.0, 0.0, 1.0, 1.0};

// A named animation of the theme: a curve and a duration. QML reads `curve` into easing.bezierCurve
// (with easing.type Easing.BezierSpline) and `duration` in milliseconds.
struct ThemeAnimation {
    Q_GADGET
    QML_VALUE_TYPE(themeAnimation)
    Q_PROPERTY(QVariantList curve READ curve CONSTANT)
    Q_PROPERTY(int duration READ duration CONSTANT)

public:
    UnitCurve unitCurve;
    qreal seconds = 0;

    QVariantList curve() const { return unitCurve.bezierSpline(); }
    int duration() const { return qRound(seconds * 1000); }
    bool operator==(const ThemeAnimation&) const = default;
};

}  // namespace kiv
