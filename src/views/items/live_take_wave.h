#pragma once

#include "app/live_levels.h"
#include "views/items/live_take_wave_shape.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kiv {

// The take being recorded as a strip of bars under a red pen, drawn from the level values of `levels`
// and the scroll state (`bars`, `glide`) its caller advances once a display frame. It owns no timer
// and draws again only when the picture changes, worked out once a frame however many of its inputs
// moved. The picture changes every frame while a take runs, so it is not painted into an image of its
// own (cleared, painted, copied and blended whole each time): the software renderer has it paint its
// rectangles straight into the window, other renderers get one rectangle node per mark. Given the
// opaque `ground` it stands on, it paints that behind its bars and pen, so at each frame the software
// renderer draws nothing beneath them.
class LiveTakeWave : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::LiveLevels* levels READ levels WRITE setLevels NOTIFY levelsChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY geometryChanged)
    Q_PROPERTY(qreal stripHeight READ stripHeight WRITE setStripHeight NOTIFY geometryChanged)
    Q_PROPERTY(int bars READ bars WRITE setBars NOTIFY scrollChanged)
    Q_PROPERTY(qreal glide READ glide WRITE setGlide NOTIFY scrollChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QColor ground READ ground WRITE setGround NOTIFY groundChanged)

public:
    explicit LiveTakeWave(QQuickItem* parent = nullptr);

    LiveLevels* levels() const { return levels_; }
    void setLevels(LiveLevels* levels);
    int count() const { return static_cast<int>(geometry_.count); }
    void setCount(int count);
    qreal stripHeight() const { return geometry_.height; }
    void setStripHeight(qreal height);
    int bars() const { return bars_; }
    void setBars(int bars);
    qreal glide() const { return glide_; }
    void setGlide(qreal glide);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    QColor ground() const { return ground_; }
    void setGround(const QColor& ground);

    // The marks for the current inputs.
    const std::vector<LiveWaveMark>& picture() const;
    static void draw(QPainter& painter, const std::vector<LiveWaveMark>& marks);

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

Q_SIGNALS:
    void levelsChanged();
    void geometryChanged();
    void scrollChanged();
    void reduceMotionChanged();
    void groundChanged();

private:
    void inputChanged();

    QPointer<LiveLevels> levels_;
    WaveGeometry geometry_{1, 0};
    int bars_ = 0;
    double glide_ = 0;
    bool reduceMotion_ = false;
    QColor ground_ = Qt::transparent;
    mutable std::vector<LiveWaveMark> picture_;
    mutable bool pictureStale_ = true;
    mutable bool pictureMoved_ = false;
};

}  // namespace kiv
