/*
 * Gathers the layout, levels and playhead bar into one BarsPicture and paints from that snapshot.
 * Setters and the layout's signal lead to refresh(), which schedules a paint only if the new
 * snapshot differs from the last. paint() hands the stored snapshot to draw(), which takes
 * everything but the theme colours from its arguments.
 */
#include "views/items/wave_bars_canvas.h"

#include "views/geometry/waveform_layout.h"
#include "views/theme/theme.h"

#include <QJSValue>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kiv {

WaveBarsCanvas::WaveBarsCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
}

void WaveBarsCanvas::setLayout(WaveformLayout* layout) {
    if (layout_ == layout) return;
    if (layout_) disconnect(layout_, nullptr, this, nullptr);
    layout_ = layout;
    if (layout_) connect(layout_, &WaveformLayout::layoutChanged, this, &WaveBarsCanvas::refresh);
    Q_EMIT layoutChanged();
    refresh();
}

void WaveBarsCanvas::setLevels(std::vector<double> levels) {
    if (levels_ == levels) return;
    levels_ = std::move(levels);
    Q_EMIT levelsChanged();
    refresh();
}

QVariant WaveBarsCanvas::levelsForViews() const {
    QVariantList list;
    for (const double level : levels_) list.append(level);
    return list;
}

void WaveBarsCanvas::setLevelsFromViews(const QVariant& levels) {
    // A JavaScript array can arrive wrapped in a QJSValue, which has to be unwrapped before
    // toList() can read it.
    const QVariant plain = levels.canConvert<QJSValue>() ? levels.value<QJSValue>().toVariant() : levels;
    std::vector<double> values;
    for (const QVariant& level : plain.toList()) values.push_back(level.toDouble());
    setLevels(std::move(values));
}

void WaveBarsCanvas::setAheadFrom(int bar) {
    if (aheadFrom_ == bar) return;
    aheadFrom_ = bar;
    Q_EMIT aheadFromChanged();
    refresh();
}

BarsPicture WaveBarsCanvas::currentPicture() const {
    BarsPicture picture;
    if (layout_) {
        const Recording& clip = layout_->recording();
        picture.id = clip.id;
        picture.inF = clip.inF;
        picture.outF = clip.outF;
        picture.silenceStart = clip.silenceStart;
        picture.silenceEnd = clip.silenceEnd;
        picture.axis = layout_->axis();
        picture.playingChord = layout_->playingChord();
    }
    picture.levels = levels_;
    // Any negative value becomes an empty optional, so no bar counts as ahead.
    if (aheadFrom_ >= 0) picture.aheadFrom = aheadFrom_;
    return picture;
}

void WaveBarsCanvas::refresh() {
    BarsPicture next = currentPicture();
    // The drawn_ flag lets the first picture through even if it equals the default one.
    if (drawn_ && next == picture_) return;
    picture_ = std::move(next);
    drawn_ = true;
    update();
}

void WaveBarsCanvas::paint(QPainter* painter) {
    draw(*painter, picture_, height());
    ++paintCount_;
    Q_EMIT painted();
}

void WaveBarsCanvas::draw(QPainter& painter, const BarsPicture& picture, double height) {
    const std::int64_t n = picture.axis.geometry.count;
    if (n <= 0) return;
    const Theme& theme = Theme::shared();
    const double scale = picture.axis.geometry.height * 222.0 / 272.0;
    const double perBar = static_cast<double>(n) * picture.axis.scale;
    for (std::int64_t i = 0; i < n; ++i) {
        // The bar's centre as a fraction of the clip. With n 100, scale 2 and origin 0.25, bar 0
        // lies at 0.2525 and bar 99 at 0.7475.
        const double g = picture.axis.origin + (static_cast<double>(i) + 0.5) / perBar;
        // Bars in the silent ends are left out, but the others keep their x since it depends on i
        // alone.
        if (g < picture.silenceStart || g > 1 - picture.silenceEnd) continue;
        const bool chord = picture.playingChord && picture.playingChord->first <= g && g <= picture.playingChord->second;
        // A chord playing alone counts as kept even where it lies outside the handles.
        const bool kept = (picture.inF <= g && g <= picture.outF) || chord;
        const bool ahead = picture.aheadFrom && i >= *picture.aheadFrom;
        const QColor& colour = !kept ? theme.waveOutside : (ahead ? theme.waveAhead : theme.waveKept);
        const auto index = static_cast<std::size_t>(i);
        const double level = index < picture.levels.size() ? picture.levels[index] : 0.0;
        // NaN has to be replaced first, because clamp would pass it through.
        const double v = std::clamp(std::isnan(level) ? 0.0 : level, 0.0, 1.0);
        // Rounding half the height and doubling it keeps it even. At a geometry height of 272,
        // level 0.3 gives 70.6 and then 70, while level 0 still leaves a bar of 4.
        const double h = 2 * std::round((v * scale + 4) * 0.5);
        painter.fillRect(QRectF(5.0 * static_cast<double>(i), (height - h) * 0.5, 1, h), colour);
    }
}

}  // namespace kiv
