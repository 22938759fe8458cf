#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The background of a handle's tag: corners of radius 8, except the bottom corner above the
// handle's line, which is square (bottom-left for the start handle, bottom-right for the end handle).
class TagShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool squareBottomLeft READ squareBottomLeft WRITE setSquareBottomLeft NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit TagShape(QQuickItem* parent = nullptr);

    static QPainterPath path(const QRectF& rect, bool squareBottomLeft);

    bool squareBottomLeft() const { return squareBottomLeft_; }
    void setSquareBottomLeft(bool left);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    bool squareBottomLeft_ = true;
    QColor color_;
};

}  // namespace kiv
