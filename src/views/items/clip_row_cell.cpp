/*
 * Holds a named item's text and signals only when the text really differs.
 */
#include "views/items/clip_row_cell.h"

namespace kiv {

ClipRowCell::ClipRowCell(const QString& name, QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(name);
}

void ClipRowCell::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    Q_EMIT textChanged();
}

}  // namespace kiv
