#pragma once

#include "views/geometry/waveform_layout.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kiv {



// The beat grid along the bottom of the strip: 14-point ticks on bar starts, 8-point ticks on other
// beats, none within 4 points of a band edge or at the highlighted beat, and 4-point quarter ticks
// when a beat is at least 32 points wide.
class WaveTicks : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::WaveformLayout* layout READ layout WRITE setLayout NOTIFY layoutChanged)
    Q_PROPERTY(int highlightedBeat READ highlightedBeat WRITE setHighlightedBeat NOTIFY highlightedBeatChanged)

public:
    struct Tick {
        QRectF rect;
        bool quarter = false;
        bool operator==(const Tick&) const = default;
    };

    explicit WaveTicks(QQuickItem* parent = nullptr);

    WaveformLayout* layout() const { return layout_; }
    void setLayout(WaveformLayout* layout);
    int highlightedBeat() const { return highlightedBeat_; }
    void setHighlightedBeat(int beat);

    // The ticks of a strip `height` high (−1: no highlighted beat).
    static std::vector<Tick> ticks(const WaveformLayout& layout, int highlightedBeat, double height);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void layoutChanged();
    void highlightedBeatChanged();

private:
    QPointer<WaveformLayout> layout_;
    int highlightedBeat_ = -1;
};

}  // namespace kiv
