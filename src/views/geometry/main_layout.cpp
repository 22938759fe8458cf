/*
 * Sizes the docked list and the bottom strip, which starts where the list's allowance ends and so
 * widens when the list is hidden.
 */
#include "views/geometry/main_layout.h"

#include <algorithm>
#include <cmath>

namespace kiv {

qreal MainLayout::listWidthFor(qreal width) {
    // std::round rounds halves away from zero.
    return std::max<qreal>(325, std::round((width - 48) * 0.382));
}

QRectF MainLayout::bottomStrip() const {
    const qreal allowance = listAllowance();
    return {allowance + 16, size.height() - 116, size.width() - allowance - 32, 100};
}

}  // namespace kiv
