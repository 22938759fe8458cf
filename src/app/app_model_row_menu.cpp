/*
 * Opens the menu of a clip row and carries out the item picked in it; both steps need an id still
 * in the list and no recording under way, and both select the row first, because most of the
 * actions take no id.
 */
#include "app/app_model.h"

#include <QMetaObject>

namespace kiv {

void AppModel::openRowMenu(const QUuid& id, QPointF point) {
    if (isRecording() || indexOf(id) < 0) return;
    select(id);
    commitRename();
    setClipMenuPoint(point);
    // Set after select(), which closes the open popup when the selection changes.
    setPopup(Popup::Row);
    setPopupHighlight(std::nullopt);
}

void AppModel::performRowMenuItem(RowMenuItem item, const QUuid& id) {
    if (isRecording() || indexOf(id) < 0) return;
    closePopup();
    select(id);
    switch (item) {
    case RowMenuItem::rename: beginRename(id); return;
    case RowMenuItem::showInFinder: clipExport_->showInFinder(); return;
    case RowMenuItem::exportClip: togglePopup(Popup::Export); return;
    case RowMenuItem::copy: clipExport_->copyClip(); return;
    case RowMenuItem::deleteClip: deleteSelected(); return;
    }
}

void AppModel::performRowMenuItem(int item, const QUuid& id) {
    if (item >= 0 && item < rowMenuItemCount) performRowMenuItem(static_cast<RowMenuItem>(item), id);
}

}  // namespace kiv
