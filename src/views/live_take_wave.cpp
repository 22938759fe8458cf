#include "views/live_take_wave.h"

#include "views/theme.h"

#include <QPainter>

#include <algorithm>

namespace kiv {

LiveTakeWave::LiveTakeWave(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // Bars sit on half points: device pixels on a 2× screen; on a 1× screen they snap to whole pixels,
    // which keeps them sharp and costs far less per frame than blending partial columns.
    setAntialiasing(false);
    setOpaquePainting(false);
    refresh();
}

void LiveTakeWave::setLevels(LiveLevels* levels) {
    if (levels_ == levels) return;
    levels_ = levels;
    Q_EMIT levelsChanged();
    refresh();
}

void LiveTakeWave::setCount(int count) {
    count = std::max(count, 1);
    if (geometry_.count == count) return;
    geometry_.count = count;
    Q_EMIT geometryChanged();
    refresh();
}

void LiveTakeWave::setStripHeight(qreal height) {
    if (geometry_.height == height) return;
    geometry_.height = height;
    Q_EMIT geometryChanged();
    refresh();
}

void LiveTakeWave::setBars(int bars) {
    if (bars_ == bars) return;
    bars_ = bars;
    Q_EMIT scrollChanged();
    refresh();
}

void LiveTakeWave::setGlide(qreal glide) {
    if (glide_ == glide) return;
    glide_ = glide;
    Q_EMIT scrollChanged();
    refresh();
}

void LiveTakeWave::setReduceMotion(bool reduce) {
    if (reduceMotion_ == reduce) return;
    reduceMotion_ = reduce;
    Q_EMIT reduceMotionChanged();
    refresh();
}

void LiveTakeWave::refresh() {
    setImplicitSize(geometry_.width(), geometry_.height);
    // The values are copied (shared, not duplicated) once for the frame, as the capture may add more.
    const QList<double> values = levels_ ? levels_->unwatched : QList<double>();
    std::vector<LiveWaveMark> next = LiveTakeWaveShape::marks(geometry_, bars_, glide_, reduceMotion_,
                                                              std::span<const double>(values.data(), values.size()));
    if (next == picture_) return;
    picture_ = std::move(next);
    update();
}

void LiveTakeWave::draw(QPainter& painter, const std::vector<LiveWaveMark>& marks) {
    const Theme& theme = Theme::shared();
    for (const LiveWaveMark& mark : marks) {
        if (mark.opacity <= 0) continue;
        QColor colour = mark.paint == LiveWaveMark::Paint::red        ? theme.red
                        : mark.paint == LiveWaveMark::Paint::lineSoft ? theme.lineSoft
                                                                      : theme.ink;
        colour.setAlphaF(static_cast<float>(colour.alphaF() * mark.opacity));
        painter.fillRect(mark.rect, colour);
    }
}

void LiveTakeWave::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing, false);
    draw(*painter, picture_);
    ++paintCount_;
    Q_EMIT painted();
}

}  // namespace kiv
