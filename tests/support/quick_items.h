#pragma once

#include <QQuickItem>
#include <QString>

namespace kiv::test {

// The item of that name at or under `root` in the item tree: rows made by a repeater are items of the
// card, not children of it, so QObject::findChild misses them.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

}  // namespace kiv::test
