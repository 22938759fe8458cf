#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// A small shape filled with one colour, drawn from a path that depends on the item's size and on one
// switch (which side the shape's corner or point is on). The handle's flag and tag are such shapes.
class FilledPathItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit FilledPathItem(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

protected:
    bool side() const { return side_; }
    void setSide(bool side);
    virtual QPainterPath shapeIn(const QRectF& rect, bool side) const;

private:
    bool side_ = true;
    QColor color_;
};

}  // namespace kiv
