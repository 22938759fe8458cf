#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The tape's row of dots, 10 points apart, moved `phase` points (0 … 10) to the right and cut to the
// item's bounds (it clips). The row is pictured once, as the renderer pictures a row of 2 × 2 Rectangles
// of `colour` with a 1-point radius at `dotOpacity`, and a frame only moves that picture: one node for
// the whole row rather than one per dot for the renderer to walk at every frame.
class TapeBelt : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY lookChanged)
    Q_PROPERTY(qreal dotOpacity READ dotOpacity WRITE setDotOpacity NOTIFY lookChanged)

public:
    static constexpr int pitch = 10;
    static constexpr int dotSize = 2;

    explicit TapeBelt(QQuickItem* parent = nullptr);

    qreal phase() const { return phase_; }
    void setPhase(qreal phase);
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);
    qreal dotOpacity() const { return dotOpacity_; }
    void setDotOpacity(qreal opacity);

    // Dots enough to cover `width` points from any phase.
    static int dotsFor(qreal width);
    // The row of `dots` dots at a device pixel ratio, on a transparent ground.
    static QImage row(int dots, const QColor& colour, qreal opacity, qreal devicePixelRatio);

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

Q_SIGNALS:
    void phaseChanged();
    void lookChanged();

private:
    void lookStale();

    qreal phase_ = 0;
    QColor colour_ = Qt::black;
    qreal dotOpacity_ = 1;
    bool pictureStale_ = true;
    qreal pictureRatio_ = 0;
};

}  // namespace kiv
