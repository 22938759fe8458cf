#include "platform/desktop/file_drag.h"

#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

namespace kiv::FileDrag {

QMimeData* mimeData(const QString& path) {
    auto* data = new QMimeData();
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

bool start(QObject* source, const QString& path, const QImage& image, QPoint hotSpot) {
    // The drag outlives exec(): X11 hands its data to the receiving program only after the drop, so
    // the platform (or, elsewhere, the drag manager) deletes it; `source` takes what is left at its end.
    auto* drag = new QDrag(source);
    drag->setMimeData(mimeData(path));
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(hotSpot);
    }
    return drag->exec(Qt::CopyAction, Qt::CopyAction) != Qt::IgnoreAction;
}

bool primaryButtonDown() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

}  // namespace kiv::FileDrag
