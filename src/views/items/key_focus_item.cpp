/*
 * Each focus gain records whether Tab or Backtab caused it, and each loss clears that, so a value
 * set from outside lasts only until the next focus event.
 */
#include "views/items/key_focus_item.h"

#include <QFocusEvent>

namespace kiv {

KeyFocusItem::KeyFocusItem(QQuickItem* parent) : QQuickItem(parent) {}

void KeyFocusItem::focusInEvent(QFocusEvent* event) {
    setFocusFromTab(event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
    QQuickItem::focusInEvent(event);
}

void KeyFocusItem::focusOutEvent(QFocusEvent* event) {
    setFocusFromTab(false);
    QQuickItem::focusOutEvent(event);
}

void KeyFocusItem::setFocusFromTab(bool fromTab) {
    if (focusFromTab_ == fromTab) return;
    focusFromTab_ = fromTab;
    Q_EMIT focusFromTabChanged();
}

}  // namespace kiv
