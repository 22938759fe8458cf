/*
 * Turns a window size into a layout, and a layout into the places of menus, toast, list card and
 * empty waveform. A view gets its MainLayout from layoutFor first and hands it to the other
 * functions, so they work from one clamped size and one list state. Nothing is stored between
 * calls.
 */
#include "views/geometry/main_window_geometry.h"

#include <algorithm>
#include <cmath>

namespace kiv {

MainLayout MainWindowGeometry::layoutFor(qreal width, qreal height, bool userHidden) {
    const QSizeF size = clampedSize({width, height});
    // Judged on the clamped width, as the views will see it.
    const bool narrow = size.width() < 1000;
    return {size, narrow || userHidden, narrow};
}

QSizeF MainWindowGeometry::clampedSize(QSizeF size) {
    return {std::clamp(size.width(), minimumSize.width(), maximumSize.width()),
            std::clamp(size.height(), minimumSize.height(), maximumSize.height())};
}

qreal MainWindowGeometry::lightY() { return std::round((topRowHeight - lightSize) / 2); }

QPointF MainWindowGeometry::rowMenuOrigin(QPointF point, const MainLayout& layout) {
    const QSizeF size = layout.size;
    // When the bounds cross, the upper one wins.
    return {std::min(size.width() - 304, std::max<qreal>(8, point.x())),
            std::min(size.height() - rowMenuHeight - 8, std::max<qreal>(8, point.y()))};
}

QPointF MainWindowGeometry::clipMenuOrigin(QPointF point, const MainLayout& layout, qreal menuHeight) {
    const QSizeF size = layout.size;
    const qreal left = layout.listAllowance() + 40;
    // The bottom limit beats the 260 floor: at height 640 a 300-point menu opens at 216 at the
    // lowest.
    return {std::min(size.width() - 336, std::max(left, point.x())),
            std::min(size.height() - 124 - menuHeight, std::max<qreal>(260, point.y()))};
}

QRectF MainWindowGeometry::toastRect(const MainLayout& layout) {
    const QSizeF size = layout.size;
    if (layout.listHidden) return {size.width() - 384, 96, 360, 64};
    // Lies over the docked list's lower end, 8 points in from each side of its card.
    return {24, size.height() - 88, layout.listWidth() - 16, 64};
}

bool MainWindowGeometry::contentShowsHints(const MainLayout& layout) {
    return layout.size.width() - layout.listAllowance() - 64 >= 620;
}

bool MainWindowGeometry::keepsPeeking(QPointF point, const MainLayout& layout) {
    const qreal x = point.x(), y = point.y();
    const bool overIcon = x >= 94 && x <= 142 && y <= 72;
    // The band between the top row and the list's top edge counts as inside.
    const bool overList = x >= 16 && x <= 16 + layout.listWidth() && y >= 72 && y <= layout.size.height() - 16;
    return overIcon || overList;
}

QRectF MainWindowGeometry::listRect(const MainLayout& layout) {
    return {16, 88, layout.listWidth(), layout.size.height() - 104};
}

int MainWindowGeometry::emptyBarCount(const MainLayout& layout) {
    // n bars take 5n − 3 points, hence the + 3: width 1200 with the list docked leaves 667, so 133
    // bars.
    const qreal room = layout.size.width() - layout.listAllowance() - 80 + 3;
    return std::max(1, int(std::floor(room / 5)));
}

qreal MainWindowGeometry::emptyLeft(const MainLayout& layout) { return layout.listAllowance() + 40; }

}  // namespace kiv
