#pragma once

#include "views/items/filled_path_item.h"

namespace kiv {

// The flag at the top of a trim handle: a right triangle whose long edge is the top, its right angle
// at the top-left corner when it points right (start handle), at the top-right when it points left.
class TriangleFlag : public FilledPathItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pointsRight READ pointsRight WRITE setPointsRight NOTIFY changed)

public:
    explicit TriangleFlag(QQuickItem* parent = nullptr) : FilledPathItem(parent) {}

    static QPainterPath path(const QRectF& rect, bool pointsRight);

    bool pointsRight() const { return side(); }
    void setPointsRight(bool right) { setSide(right); }

protected:
    QPainterPath shapeIn(const QRectF& rect, bool side) const override { return path(rect, side); }
};

}  // namespace kiv
