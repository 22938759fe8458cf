#include "views/clip_row_texts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <initializer_list>

namespace kiv {
namespace {

// One line of text as a one-line Text item lays it out: design metrics, no wrapping, the line centred
// in its box, the box centred in `height`. `width` 0 leaves the line its natural width.
struct LineSpot {
    qreal x = 0;
    qreal width = 0;
    bool alignRight = false;
    bool elide = false;
};

void drawLine(QPainter& painter, qreal height, const QString& text, const QFont& font, const TextLineBox& box,
              const LineSpot& spot, const QColor& colour, std::initializer_list<qreal> offsets) {
    if (text.isEmpty()) return;
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (spot.elide && line.naturalTextWidth() > spot.width) {
        layout.setText(QFontMetricsF(font).elidedText(text, Qt::ElideRight, spot.width));
        layout.beginLayout();
        line = layout.createLine();
        layout.endLayout();
    }
    const qreal top = (height - box.height()) / 2 + box.top;
    const qreal x = spot.x + (spot.alignRight ? spot.width - line.naturalTextWidth() : 0);
    const qreal y = top + (box.natural - line.height()) / 2;
    painter.setPen(colour);
    for (qreal offset : offsets) layout.draw(&painter, QPointF(x + offset, y));
}

}  // namespace

ClipRowTexts::ClipRowTexts(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // Over an opaque fill the picture hides what lies under it, and the renderer can skip that.
    connect(this, &QQuickPaintedItem::fillColorChanged, this, [this] { setOpaquePainting(fillColor().alpha() == 255); });
}

void ClipRowTexts::paint(QPainter* painter) {
    drawLine(*painter, height(), number_, font_, box_, {numberX_}, secondary_, {0});
    // The copy goes behind the title.
    drawLine(*painter, height(), title_, titleFont_, titleBox_, {titleX_, titleWidth_, false, true}, primary_,
             {0.15, 0});
    drawLine(*painter, height(), keyText_, font_, box_, {keyX_}, secondary_, {0});
    drawLine(*painter, height(), lengthText_, font_, box_, {lengthX_, lengthWidth_, true}, secondary_, {0});
}

}  // namespace kiv
