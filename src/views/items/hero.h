#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The arithmetic of the first-run window's bar graphic: 76 bars of 1 point across 432 points, each
// with a resting height from a fixed envelope and texture, swelling and shrinking on a 1.6-s cycle out
// of step with its neighbours.
namespace HeroMath {

constexpr int barCount = 76;
constexpr qreal frameWidth = 432;
constexpr qreal frameHeight = 88;
constexpr qreal barWidth = 1;
constexpr qreal flatHeight = 2;

// The left edge of bar i: 76 bars and 75 equal gaps fill the frame exactly.
qreal barX(int i);
// The resting height of bar i: an even number from 4 to 88.
qreal barHeight(int i);
// The vertical scale of bar i, `seconds` after the graphic was first shown: 0.62 to 1.
qreal barScale(int i, double seconds);

}  // namespace HeroMath

// The bars as QML places them. `lift` runs from 0 (every bar the flat 2-point line) to 1 (every bar
// at its height times its scale); the view animates it and the colour when the step changes, and
// hands in `seconds` from its own timeline while `breathes`.
class Hero : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal lift READ lift WRITE setLift NOTIFY liftChanged)
    Q_PROPERTY(double seconds READ seconds WRITE setSeconds NOTIFY secondsChanged)
    Q_PROPERTY(bool breathes READ breathes WRITE setBreathes NOTIFY breathesChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit Hero(QQuickItem* parent = nullptr);

    qreal lift() const { return lift_; }
    double seconds() const { return seconds_; }
    bool breathes() const { return breathes_; }
    QColor color() const { return color_; }
    void setLift(qreal lift);
    void setSeconds(double seconds);
    void setBreathes(bool breathes);
    void setColor(const QColor& color);

    // The drawn height of bar i for these values.
    static qreal drawnHeight(int i, qreal lift, bool breathes, double seconds);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void liftChanged();
    void secondsChanged();
    void breathesChanged();
    void colorChanged();

private:
    qreal lift_ = 1;
    double seconds_ = 0;
    bool breathes_ = false;
    QColor color_;
};

}  // namespace kiv
