/*
 * Paints one path in one colour, asking shapeIn() for it at each paint with the current size and
 * side; the setters signal and repaint only on a real change.
 */
#include "views/items/filled_path_item.h"

#include <QPainter>

namespace kiv {

FilledPathItem::FilledPathItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void FilledPathItem::setSide(bool side) {
    if (side_ == side) return;
    side_ = side;
    Q_EMIT changed();
    update();
}

void FilledPathItem::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    Q_EMIT changed();
    update();
}

// This empty path draws nothing, so a subclass must override it.
QPainterPath FilledPathItem::shapeIn(const QRectF&, bool) const { return {}; }

void FilledPathItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shapeIn(QRectF(0, 0, width(), height()), side_), color_);
}

}  // namespace kiv
