#pragma once

#include "views/geometry/navigator_layout.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {



// The navigator's row of 2-point round marks standing for the whole clip.
class NavigatorMarks : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::NavigatorLayout* layout READ layout WRITE setLayout NOTIFY layoutChanged)

public:
    explicit NavigatorMarks(QQuickItem* parent = nullptr);

    NavigatorLayout* layout() const { return layout_; }
    void setLayout(NavigatorLayout* layout);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void layoutChanged();

private:
    QPointer<NavigatorLayout> layout_;
};

}  // namespace kiv
