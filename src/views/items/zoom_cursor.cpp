/*
 * Draws a magnifier cursor in code and sets it on items. symbol draws the bare shape, image stamps
 * tinted copies of it into an outlined picture, and cursor turns that picture into a shared
 * QCursor that apply gives to an item.
 */
#include "views/items/zoom_cursor.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickItem>

namespace kiv {
namespace {

// A copy of the image filled with one colour wherever the image is drawn.
QImage tinted(const QImage& image, const QColor& colour) {
    QImage copy = image;
    QPainter painter(&copy);
    // SourceAtop keeps the alpha already there, so the colour fills only the drawn shape and its
    // smooth edges survive.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(copy.rect(), colour);
    return copy;
}

}  // namespace

QImage ZoomCursor::symbol() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawEllipse(QPointF(6.5, 6.5), 5, 5);
    pen.setWidthF(2.6);
    painter.setPen(pen);
    painter.drawLine(QPointF(10.4, 10.4), QPointF(14.6, 14.6));
    pen.setWidthF(1.8);
    painter.setPen(pen);
    painter.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
    painter.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
    return image;
}

QImage ZoomCursor::image() {
    const QImage glyph = symbol();
    // Two extra points on each side: one for the outline, one left clear. A 16-point symbol gives
    // a 20-point image.
    QImage image(glyph.width() + 4, glyph.height() + 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QImage black = tinted(glyph, Qt::black);
    const QImage white = tinted(glyph, Qt::white);
    QPainter painter(&image);
    for (const QPoint offset : {QPoint(1, 1), QPoint(1, 2), QPoint(1, 3), QPoint(2, 1), QPoint(2, 3), QPoint(3, 1),
                                QPoint(3, 2), QPoint(3, 3)})
        painter.drawImage(offset, black);
    // Drawn last, so it covers the black copies except at the rim.
    painter.drawImage(QPoint(2, 2), white);
    return image;
}

const QCursor& ZoomCursor::cursor() {
    // Made on the first call because a QPixmap needs a running GUI application. At 20 points, 0.42
    // gives 8.4, cut to a hot spot of (8, 8), near the lens centre at 8.5.
    static const QCursor made = [] {
        const QImage drawn = image();
        return QCursor(QPixmap::fromImage(drawn), int(0.42 * drawn.width()), int(0.42 * drawn.height()));
    }();
    return made;
}

void ZoomCursor::apply(QQuickItem* item) {
    if (item) item->setCursor(cursor());
}

void ZoomCursor::clear(QQuickItem* item) {
    if (item) item->unsetCursor();
}

}  // namespace kiv
