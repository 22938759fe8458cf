#pragma once

#include "views/items/filled_path_item.h"

namespace kiv {

// The background of a handle's tag: corners of radius 8, except the bottom corner above the
// handle's line, which is square (bottom-left for the start handle, bottom-right for the end handle).
class TagShape : public FilledPathItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool squareBottomLeft READ squareBottomLeft WRITE setSquareBottomLeft NOTIFY changed)

public:
    explicit TagShape(QQuickItem* parent = nullptr) : FilledPathItem(parent) {}

    static QPainterPath path(const QRectF& rect, bool squareBottomLeft);

    bool squareBottomLeft() const { return side(); }
    void setSquareBottomLeft(bool left) { setSide(left); }

protected:
    QPainterPath shapeIn(const QRectF& rect, bool side) const override { return path(rect, side); }
};

}  // namespace kiv
