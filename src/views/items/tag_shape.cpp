/*
 * Traces the outline clockwise from the top edge, joining straight sides with quarter arcs whose
 * negative sweep means clockwise in Qt. Exactly one of bl and br is set to zero, and that corner
 * stays a plain meeting of two lines.
 */
#include "views/items/tag_shape.h"

#include <algorithm>

namespace kiv {

QPainterPath TagShape::path(const QRectF& rect, bool squareBottomLeft) {
    // A low rectangle limits the radius: 60 × 12 gives 6.
    const double r = std::min({8.0, rect.width() / 2, rect.height() / 2});
    const double bl = squareBottomLeft ? 0 : r;
    const double br = squareBottomLeft ? r : 0;
    QPainterPath p;
    p.moveTo(rect.left() + r, rect.top());
    p.lineTo(rect.right() - r, rect.top());
    p.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    p.lineTo(rect.right(), rect.bottom() - br);
    if (br > 0) p.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    p.lineTo(rect.left() + bl, rect.bottom());
    if (bl > 0) p.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    p.lineTo(rect.left(), rect.top() + r);
    p.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    p.closeSubpath();
    return p;
}

}  // namespace kiv
