/*
 * Gives the scene graph one transparent rectangle, made on the first paint and fitted to the
 * item's bounds on each one.
 */
#include "views/items/clip_list_row_extent.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

namespace kiv {

ClipListRowExtent::ClipListRowExtent(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag updatePaintNode is not called.
    setFlag(ItemHasContents);
}

QSGNode* ClipListRowExtent::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGRectangleNode*>(old);
    if (!node) {
        node = window()->createRectangleNode();
        node->setColor(Qt::transparent);
    }
    node->setRect(boundingRect());
    return node;
}

}  // namespace kiv
