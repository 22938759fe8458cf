#pragma once

#include "views/items/live_waveform_shape.h"

#include <QList>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kiv {

// The plain live waveform (the empty state's baseline, and any strip its caller feeds): a pure drawing
// of its inputs, 5·count − 3 wide and `stripHeight` high, hidden from assistive technology. Each mark is
// one rectangle node kept from frame to frame; the picture is worked out when an input changes and the
// item asks for a new frame only when it differs, and then only the marks that moved are touched, so
// the renderer repaints no more than what changed.
class LiveWaveformView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY inputChanged)
    Q_PROPERTY(qreal stripHeight READ stripHeight WRITE setStripHeight NOTIFY inputChanged)
    Q_PROPERTY(int barsDone READ barsDone WRITE setBarsDone NOTIFY inputChanged)
    Q_PROPERTY(qreal glide READ glide WRITE setGlide NOTIFY inputChanged)
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY inputChanged)
    // Whether the baseline is drawn (`baseline` is every item's anchor line).
    Q_PROPERTY(bool showsBaseline READ baseline WRITE setBaseline NOTIFY inputChanged)
    // The level of value i is levels[i], nominally 0 … 1; past the end it reads 0.
    Q_PROPERTY(QList<double> levels READ levels WRITE setLevels NOTIFY inputChanged)

public:
    explicit LiveWaveformView(QQuickItem* parent = nullptr);

    int count() const { return static_cast<int>(geometry_.count); }
    void setCount(int count);
    qreal stripHeight() const { return geometry_.height; }
    void setStripHeight(qreal height);
    int barsDone() const { return barsDone_; }
    void setBarsDone(int bars);
    qreal glide() const { return glide_; }
    void setGlide(qreal glide);
    bool recording() const { return recording_; }
    void setRecording(bool recording);
    bool baseline() const { return baseline_; }
    void setBaseline(bool baseline);
    const QList<double>& levels() const { return levels_; }
    void setLevels(const QList<double>& levels);

    const std::vector<LiveWaveformMark>& picture() const { return picture_; }

Q_SIGNALS:
    void inputChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    void redraw();

    WaveGeometry geometry_{1, 0};
    int barsDone_ = 0;
    double glide_ = 0;
    bool recording_ = false;
    bool baseline_ = false;
    QList<double> levels_;
    std::vector<LiveWaveformMark> picture_;
};

}  // namespace kiv
