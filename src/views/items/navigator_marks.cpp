/*
 * Paints one dot per mark of the layout and repaints whenever the layout reports a change. The
 * marks are read afresh at each paint, so nothing is cached here, and a layout that has been
 * destroyed reads as null and paints nothing.
 */
#include "views/items/navigator_marks.h"

#include "views/geometry/navigator_layout.h"
#include "views/theme/theme.h"

#include <QPainter>

namespace kiv {

NavigatorMarks::NavigatorMarks(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void NavigatorMarks::setLayout(NavigatorLayout* layout) {
    if (layout_ == layout) return;
    // Without this, the previous layout would go on triggering repaints.
    if (layout_) disconnect(layout_, nullptr, this, nullptr);
    layout_ = layout;
    if (layout_) connect(layout_, &NavigatorLayout::changed, this, [this] { update(); });
    Q_EMIT layoutChanged();
    update();
}

void NavigatorMarks::paint(QPainter* painter) {
    if (!layout_) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QColor ink = Theme::shared().ink;
    const double y = (height() - 2) / 2;
    for (const NavigatorLayout::Mark& mark : layout_->marks()) {
        QColor colour = ink;
        // The opacity scales the ink's own alpha: 0.8 with a mark at 0.5 gives 0.4.
        colour.setAlphaF(float(ink.alphaF() * mark.opacity));
        painter->setBrush(colour);
        painter->drawEllipse(QRectF(mark.x, y, 2, 2));
    }
}

}  // namespace kiv
