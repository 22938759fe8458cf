/*
 * Works out a panel's top-left corner by picking a bounding rectangle first, then settling x and y
 * separately against it.
 */
#include "shell/panel_placement.h"

#include <algorithm>

namespace kiv {

QPoint panelPosition(QRect item, QSize panel, const QList<QRect>& screens) {
    QRect bounds = item;
    const auto touched = std::find_if(screens.begin(), screens.end(), [&](const QRect& s) { return s.intersects(item); });
    if (touched != screens.end()) {
        bounds = *touched;
    } else if (!screens.isEmpty()) {
        bounds = screens.first();
    }
    const int right = bounds.x() + bounds.width();
    const int bottom = bounds.y() + bounds.height();
    int x = item.x() + item.width() / 2 - panel.width() / 2;
    x = std::max(x, bounds.x() + 8);
    x = std::min(x, right - panel.width() - 8);  // the right edge wins on a screen too narrow
    int y = item.y() + item.height();
    // With a 1080-high screen, an item at y 1050 of height 30 and a panel of height 400, 1480
    // overflows, so y becomes 650.
    if (y + panel.height() > bottom && item.y() - panel.height() >= bounds.y()) y = item.y() - panel.height();
    // The top edge wins when the panel is taller than the bounds.
    y = std::max(std::min(y, bottom - panel.height()), bounds.y());
    return {x, y};
}

}  // namespace kiv
