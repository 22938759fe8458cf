/*
 * Draws the top edge first, then drops to the bottom corner below the right angle and closes the
 * outline.
 */
#include "views/items/triangle_flag.h"

namespace kiv {

QPainterPath TriangleFlag::path(const QRectF& rect, bool pointsRight) {
    QPainterPath p;
    p.moveTo(rect.left(), rect.top());
    p.lineTo(rect.right(), rect.top());
    p.lineTo(pointsRight ? rect.left() : rect.right(), rect.bottom());
    p.closeSubpath();
    return p;
}

}  // namespace kiv
