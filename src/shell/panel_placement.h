#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kiv {

// Where a panel opened from the tray goes: centred under the item, 8 points inside the screen's left
// and right edges; above the item when the tray is at the bottom and there is no room below. The
// screen is the first one the item touches, else the first one; with none, the item itself bounds it.
QPoint panelPosition(QRect item, QSize panel, const QList<QRect>& screens);

}  // namespace kiv
