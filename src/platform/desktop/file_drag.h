#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

class QMimeData;
class QObject;

namespace kiv {

// Dragging a file out to another application: the drag carries the file's URL (text/uri-list), so
// a file manager or an audio workstation receives the real file.
namespace FileDrag {

// The data a drag of the file carries; the caller owns it.
QMimeData* mimeData(const QString& path);

// Starts the platform drag from `source`, showing `image` held at `hotSpot` (in points) when there is
// one, and returns when it ends; true when the file was dropped somewhere. Only a copy is offered.
// Needs a QGuiApplication.
bool start(QObject* source, const QString& path, const QImage& image = {}, QPoint hotSpot = {});

// Whether the primary mouse button is held at this moment.
bool primaryButtonDown();

}  // namespace FileDrag

}  // namespace kiv
