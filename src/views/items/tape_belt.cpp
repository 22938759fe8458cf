#include "views/items/tape_belt.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <cmath>
#include <memory>

namespace kiv {

TapeBelt::TapeBelt(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setClip(true);
}

void TapeBelt::setPhase(qreal phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    Q_EMIT phaseChanged();
    update();
}

void TapeBelt::setColour(const QColor& colour) {
    if (colour_ == colour) return;
    colour_ = colour;
    lookStale();
}

void TapeBelt::setDotOpacity(qreal opacity) {
    if (dotOpacity_ == opacity) return;
    dotOpacity_ = opacity;
    lookStale();
}

void TapeBelt::lookStale() {
    pictureStale_ = true;
    Q_EMIT lookChanged();
    update();
}

int TapeBelt::dotsFor(qreal width) { return std::max(0, static_cast<int>(std::ceil(width / pitch)) + 2); }

// A dot is drawn as the software renderer draws a small round Rectangle: a smoothed circle painted
// once into a corner picture, which each dot copies at its opacity. The picture matches that
// renderer's pixel for pixel, so the row looks as the Rectangles it stands in for did.
QImage TapeBelt::row(int dots, const QColor& colour, qreal opacity, qreal devicePixelRatio) {
    const auto device = [&](int points) { return static_cast<int>(std::lround(points * devicePixelRatio)); };
    QImage corner(device(dotSize), device(dotSize), QImage::Format_ARGB32_Premultiplied);
    corner.setDevicePixelRatio(devicePixelRatio);
    corner.fill(Qt::transparent);
    {
        QPainter painter(&corner);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(0, 0, dotSize, dotSize), dotSize / 2.0, dotSize / 2.0);
    }
    QImage picture(device(std::max(dots, 1) * pitch), device(dotSize), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setOpacity(opacity);
    for (int i = 0; i < dots; ++i)
        painter.drawImage(QRect(i * pitch, 0, dotSize, dotSize), corner, corner.rect());
    return picture;
}

void TapeBelt::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (dotsFor(newGeometry.width()) != dotsFor(oldGeometry.width())) pictureStale_ = true;
    update();
}

// Nodes handed to the scene graph are owned and deleted by it; the node owns its texture.
QSGNode* TapeBelt::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    const int dots = dotsFor(width());
    if (dots == 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    auto* image = static_cast<QSGImageNode*>(node);
    if (!image) {
        image = window()->createImageNode();
        image->setFiltering(QSGTexture::Nearest);
        image->setOwnsTexture(true);
        pictureStale_ = true;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    if (pictureStale_ || ratio != pictureRatio_) {
        pictureStale_ = false;
        pictureRatio_ = ratio;
        const QImage picture = row(dots, colour_, dotOpacity_, ratio);
        image->setTexture(window()->createTextureFromImage(picture));
        image->setSourceRect(QRectF(QPointF(0, 0), picture.size()));
        image->markDirty(QSGNode::DirtyMaterial);
    }
    image->setRect(QRectF(phase_ - pitch, 0, dots * pitch, dotSize));
    return image;
}

}  // namespace kiv
