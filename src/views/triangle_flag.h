#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The flag at the top of a trim handle: a right triangle whose long edge is the top, its right angle
// at the top-left corner when it points right (start handle), at the top-right when it points left.
class TriangleFlag : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pointsRight READ pointsRight WRITE setPointsRight NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit TriangleFlag(QQuickItem* parent = nullptr);

    static QPainterPath path(const QRectF& rect, bool pointsRight);

    bool pointsRight() const { return pointsRight_; }
    void setPointsRight(bool right);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    bool pointsRight_ = true;
    QColor color_;
};

}  // namespace kiv
