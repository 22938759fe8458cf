/*
 * Fills a right triangle that spans the whole item, and repaints it when its direction or colour
 * changes.
 */
#include "views/triangle_flag.h"

#include <QPainter>

namespace kiv {

TriangleFlag::TriangleFlag(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

QPainterPath TriangleFlag::path(const QRectF& rect, bool pointsRight) {
    QPainterPath p;
    // In a 10 by 8 rect the corners are (0, 0), (10, 0) and (0, 8) when pointing right; pointing
    // left, the last one is (10, 8).
    p.moveTo(rect.left(), rect.top());
    p.lineTo(rect.right(), rect.top());
    p.lineTo(pointsRight ? rect.left() : rect.right(), rect.bottom());
    p.closeSubpath();
    return p;
}

void TriangleFlag::setPointsRight(bool right) {
    // Setting the same value again causes neither a signal nor a repaint.
    if (pointsRight_ == right) return;
    pointsRight_ = right;
    Q_EMIT changed();
    update();
}

void TriangleFlag::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    Q_EMIT changed();
    update();
}

void TriangleFlag::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path(QRectF(0, 0, width(), height()), pointsRight_), color_);
}

}  // namespace kiv
