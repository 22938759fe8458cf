/*
 * Paints the file name and the length as two lines of text side by side, on a picture just wide
 * enough for both. Each Line lays out its text once and keeps the measured width, so render can
 * add up the picture's size before any painter exists and then draw the same layouts.
 */
#include "views/items/clip_drag_image.h"

#include "views/geometry/text_line_box.h"
#include "views/theme/text_style.h"
#include "views/theme/theme.h"
#include "views/theme/uncut_font.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace kiv::ClipDragImage {
namespace {

constexpr TextStyle style{16, 0, false, 19};

struct Line {
    QTextLayout layout;
    qreal width = 0;

    Line(const QString& text, const QFont& font) : layout(text, font) {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine();
        // The line is laid out, and has its width, only once the layout ends.
        layout.endLayout();
        // The natural width leaves out trailing spaces and sets both the picture's width and where
        // the second text starts.
        width = layout.lineAt(0).naturalTextWidth();
    }

    // Centred in the band as a one-line text of the style is.
    void draw(QPainter& painter, qreal x, const QColor& colour) const {
        const TextLineBox box = TextLineBox::of(style);
        const qreal top = (height - box.height()) / 2 + box.top;
        const qreal y = top + (box.natural - layout.lineAt(0).height()) / 2;
        painter.setPen(colour);
        layout.draw(&painter, QPointF(x, y));
    }
};

}  // namespace

QImage render(const QString& fileName, const QString& length, qreal scale) {
    const QFont font = UncutFont::font(style.size, style.tabular);
    const Line name(fileName, font);
    const Line kept(length, font);
    const qreal width = padding + name.width + spacing + kept.width + padding;
    // Sizes round up so no part of the last point is cut: 200.3 points at scale 1.5 is 300.45, so
    // 301 pixels.
    QImage image(QSize(int(std::ceil(width * scale)), int(std::ceil(height * scale))), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so the drawing below works in points.
    image.setDevicePixelRatio(scale);
    const Theme& theme = Theme::shared();
    image.fill(theme.ink);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    name.draw(painter, padding, theme.paper);
    kept.draw(painter, padding + name.width + spacing, theme.grey);
    return image;
}

QPoint hotSpot() { return QPoint(int(padding), int(height / 2)); }

}  // namespace kiv::ClipDragImage
