#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

namespace kiv {

// The picture that follows the pointer while a clip is dragged out: the file's name in paper and the
// kept length in grey, side by side, on an ink band 40 points high with 16 points at either end.
namespace ClipDragImage {

constexpr qreal height = 40;
constexpr qreal padding = 16;
constexpr qreal spacing = 8;

// Drawn at `scale` pixels a point.
QImage render(const QString& fileName, const QString& length, qreal scale);

// Where the pointer holds the picture, in points: 16 in from its left end, halfway down, so the
// picture hangs to the right of the pointer.
QPoint hotSpot();

}  // namespace ClipDragImage
}  // namespace kiv
