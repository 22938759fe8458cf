#include "views/items/row_drag_source.h"

#include "library/time_text.h"
#include "platform/desktop/file_drag.h"
#include "views/items/clip_drag_image.h"

#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace kiv {

namespace {

// The kept length of the clip, as the row shows it.
QString keptLength(const AppModel& model, const QString& clipID) {
    const QUuid id = QUuid::fromString(clipID);
    const auto& clips = model.recordings();
    const auto clip = std::find_if(clips.begin(), clips.end(), [&](const Recording& r) { return r.id == id; });
    return clip == clips.end() ? QString() : minutesSeconds((clip->outF - clip->inF) * clip->duration);
}

}  // namespace

bool RowDragSource::drag(QQuickItem* area, const QString& clipID) {
    if (!model_ || !area) return false;
    const QString file = model_->clipExport().exportFileForDrag(clipID);
    if (file.isEmpty()) return false;
    const QString name = QFileInfo(file).fileName();
    const qreal scale = area->window() ? area->window()->effectiveDevicePixelRatio() : 1;
    const QImage image = ClipDragImage::render(name, keptLength(*model_, clipID), scale);
    model_->clipExport().dragStarted(name);
    // While it is set, the window's own drop target knows the drag for one of its own clips.
    model_->clipExport().setDraggingFileName(name);
    FileDrag::start(area, file, image, ClipDragImage::hotSpot());
    if (model_) model_->clipExport().setDraggingFileName(std::nullopt);
    // The drag took the button's release: the area is let go of as if released.
    area->ungrabMouse();
    return true;
}

}  // namespace kiv
