/*
 * Deletes the content item's children, then the window.
 */
#include "views/items_first_window.h"

#include <QQuickItem>

namespace kiv {

void ItemsFirstWindowDeleter::operator()(QQuickWindow* window) const {
    if (window == nullptr) return;
    // A copy: each deleted item leaves the content item's own list.
    const QList<QQuickItem*> items = window->contentItem()->childItems();
    for (QQuickItem* item : items) delete item;
    delete window;
}

}  // namespace kiv
