#include "views/row_drag_source.h"

#include "library/time_text.h"
#include "views/clip_drag_image.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace kiv {

bool RowDragSource::drag(QQuickItem* area, const QString& clipID) {
    if (!model_ || !area) return false;
    const qreal scale = area->window() ? area->window()->effectiveDevicePixelRatio() : 1;
    const auto image = [scale](const QString& fileName, const Recording& clip) {
        return ClipDragImage::render(fileName, minutesSeconds((clip.outF - clip.inF) * clip.duration), scale);
    };
    if (!model_->dragOut(area, clipID, image, ClipDragImage::hotSpot())) return false;
    // The drag took the button's release: the area is let go of as if released.
    area->ungrabMouse();
    return true;
}

}  // namespace kiv
