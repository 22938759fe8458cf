#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// A node as large as the item that paints nothing. The software renderer tracks what a frame must
// redraw as a union of the moved nodes' rectangles; a row's texts alone make a ragged union that it
// recomputes for every node in the window. With one of these under each row, a scrolled list's
// region collapses to a single rectangle.
class ClipListRowExtent : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ClipListRowExtent(QQuickItem* parent = nullptr);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
};

}  // namespace kiv
