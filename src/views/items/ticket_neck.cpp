/*
 * Paints in layers: a card-coloured band, paper-coloured ends over it, then the optional dots. The
 * notches are therefore paint in the paper colour, not transparent holes, and the order of the
 * layers matters.
 */
#include "views/items/ticket_neck.h"

#include "views/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace kiv {

TicketNeck::TicketNeck(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(false);
    setAntialiasing(true);
    setImplicitHeight(bandHeight);
}

void TicketNeck::setTear(bool tear) {
    if (tear_ == tear) return;
    tear_ = tear;
    Q_EMIT tearChanged();
    update();
}

QList<qreal> TicketNeck::dotPositions(qreal width) {
    QList<qreal> positions;
    if (width - 80 < 82) return positions;
    // Both ends keep 80 points free, and any remainder falls on the right: a width of 200 gives
    // dots at 80, 90, 100 and 110.
    for (qreal x = 80; x + 2 <= width - 80; x += 10) positions.append(x);
    return positions;
}

void TicketNeck::paint(QPainter* painter) {
    const Theme& theme = Theme::shared();
    const qreal w = width(), h = height();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(QRectF(0, 0, w, h), theme.card);

    // Rounded ends reaching 64 points into the band from outside it: only their inner halves show.
    QPainterPath notches;
    notches.addRoundedRect(QRectF(-64, 0, 128, h), h / 2, h / 2);
    notches.addRoundedRect(QRectF(w - 64, 0, 128, h), h / 2, h / 2);
    painter->setPen(Qt::NoPen);
    painter->setBrush(theme.paper);
    painter->drawPath(notches);

    if (!tear_) return;
    QColor dot = theme.ink;
    dot.setAlphaF(0.18f);
    painter->setBrush(dot);
    // 12 + 2 + 12 makes 26, so the dots are centred at the implicit height.
    for (const qreal x : dotPositions(w)) painter->drawEllipse(QRectF(x, 12, 2, 2));
}

}  // namespace kiv
