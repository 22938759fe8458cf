/*
 * Draws beat ticks as filled rectangles, one point wide. The static function ticks works them out
 * from the layout, the highlighted beat and the height, and paint calls it afresh for each
 * repaint, so no tick list is kept. The setters and the layout's change signal only schedule that
 * repaint.
 */
#include "views/items/wave_ticks.h"

#include "views/geometry/waveform_layout.h"
#include "views/theme/theme.h"

#include <QPainter>

#include <cmath>

namespace kiv {

WaveTicks::WaveTicks(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(false); }

void WaveTicks::setLayout(WaveformLayout* layout) {
    if (layout_ == layout) return;
    // Otherwise the former layout would go on repainting this item.
    if (layout_) disconnect(layout_, nullptr, this, nullptr);
    layout_ = layout;
    if (layout_) connect(layout_, &WaveformLayout::layoutChanged, this, [this] { update(); });
    Q_EMIT layoutChanged();
    update();
}

void WaveTicks::setHighlightedBeat(int beat) {
    if (highlightedBeat_ == beat) return;
    highlightedBeat_ = beat;
    Q_EMIT highlightedBeatChanged();
    update();
}

std::vector<WaveTicks::Tick> WaveTicks::ticks(const WaveformLayout& layout, int highlightedBeat, double height) {
    std::vector<Tick> result;
    const auto& grid = layout.grid();
    if (!grid) return result;
    const WaveAxis& axis = layout.axis();
    const double w = axis.width();
    const std::int64_t last = std::max<std::int64_t>(grid->last(), 0);
    for (std::int64_t i = 0; i <= last; ++i) {
        const double x = roundedX(axis.xOf(grid->fraction(i)));
        if (x < 0 || x > w || i == highlightedBeat) continue;
        // Measured from the rounded x: with a band edge at 100, ticks at 97 to 103 are dropped,
        // while 96 and 104 stay.
        if (std::fabs(layout.bandStart() - x) < 4 || std::fabs(layout.bandEnd() - x) < 4) continue;
        const double h = grid->startsBar(i) ? 14 : 8;
        result.push_back({QRectF(x, (height - 1) - h, 1, h), false});
    }
    // A step of 0.125 on a width of 256 at scale 1 is exactly 32 and gets quarter ticks. The
    // negated test also returns early when the product is NaN.
    if (grid->beatsPerStep != 1 || !(grid->step * w * axis.scale >= 32)) return result;
    const double endX = roundedX(axis.xOf(grid->end));
    for (std::int64_t i = 0; i <= last; ++i) {
        for (int k = 1; k <= 3; ++k) {
            const double x = roundedX(axis.xOf(grid->fraction(i) + k * grid->step * 0.25));
            // Quarters after the last beat can pass the grid's end, so they are cut there too.
            if (x < 0 || x > w || x > endX) continue;
            result.push_back({QRectF(x, (height - 1) - 4, 1, 4), true});
        }
    }
    return result;
}

void WaveTicks::paint(QPainter* painter) {
    if (!layout_) return;
    const QColor quiet = Theme::shared().quiet;
    QColor faded = quiet;
    faded.setAlphaF(quiet.alphaF() * 0.6f);
    for (const Tick& tick : ticks(*layout_, highlightedBeat_, height()))
        painter->fillRect(tick.rect, tick.quarter ? faded : quiet);
}

}  // namespace kiv
