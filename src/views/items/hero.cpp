/*
 * Draws a row of centred bars whose heights are pure functions of the bar's index and the item's
 * state. The setters store that state, signal a real change and ask for a repaint. At each paint,
 * drawnHeight() combines resting height, cycle scale and lift, so nothing is cached between
 * frames.
 */
#include "views/items/hero.h"

#include "views/theme/motion.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace kiv {

namespace HeroMath {

// The gap is (432 - 76) / 75, about 4.75, so the last bar starts at 431 and ends at 432.
qreal barX(int i) { return i * (barWidth + (frameWidth - barCount * barWidth) / (barCount - 1)); }

qreal barHeight(int i) {
    const double envelope = 0.25 + 0.75 * std::sin((i + 0.5) * std::numbers::pi / barCount);
    const double texture =
        0.25 + 0.75 * std::abs(0.55 * std::sin(1.7 * i) + 0.35 * std::sin(0.53 * i + 1.3) + 0.15 * std::sin(3.1 * i));
    // Doubling a rounded half height keeps it even: bar 0 gives 2 * round(5.87) = 12.
    return std::max(4.0, 2 * std::round(44 * envelope * texture));
}

qreal barScale(int i, double seconds) {
    // Each bar runs 137 ms ahead of the one before, wrapped at the 1.6-s cycle.
    const double offset = ((137 * i) % 1600) / 1000.0;
    // Negative time is clamped because fmod would keep its sign and push the ramp below 0.
    const double p = std::fmod(std::max(0.0, seconds) + offset, 1.6) / 1.6;
    const double ramp = p < 0.5 ? 2 * p : 2 * (1 - p);
    return 0.62 + 0.38 * MotionMath::curveValue(easeInOutCurve, ramp);
}

}  // namespace HeroMath

Hero::Hero(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(false);
    setAntialiasing(true);
    setImplicitWidth(HeroMath::frameWidth);
    setImplicitHeight(HeroMath::frameHeight);
}

void Hero::setLift(qreal lift) {
    if (lift_ == lift) return;
    lift_ = lift;
    Q_EMIT liftChanged();
    update();
}

void Hero::setSeconds(double seconds) {
    if (seconds_ == seconds) return;
    seconds_ = seconds;
    Q_EMIT secondsChanged();
    // Without breathing the heights ignore the time, so no repaint is needed.
    if (breathes_) update();
}

void Hero::setBreathes(bool breathes) {
    if (breathes_ == breathes) return;
    breathes_ = breathes;
    Q_EMIT breathesChanged();
    update();
}

void Hero::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

qreal Hero::drawnHeight(int i, qreal lift, bool breathes, double seconds) {
    const qreal full = HeroMath::barHeight(i) * (breathes ? HeroMath::barScale(i, seconds) : 1);
    // At lift 0.5 a full height of 12 gives 2 + 10 * 0.5 = 7.
    return HeroMath::flatHeight + (full - HeroMath::flatHeight) * lift;
}

void Hero::paint(QPainter* painter) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    const qreal middle = height() / 2;
    for (int i = 0; i < HeroMath::barCount; ++i) {
        const qreal h = drawnHeight(i, lift_, breathes_, seconds_);
        painter->drawRect(QRectF(HeroMath::barX(i), middle - h / 2, HeroMath::barWidth, h));
    }
}

}  // namespace kiv
