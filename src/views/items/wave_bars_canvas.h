#pragma once

#include "library/wave_axis.h"
#include "views/geometry/waveform_layout.h"

#include <QVariant>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>
#include <vector>

namespace kiv {



// What the bars show. Two pictures are equal when nothing that changes the drawing differs: the bar
// the playhead has passed, the chord playing alone, the axis, the levels and, of the clip, only its
// id, handles and silence. Doubles compare as doubles, so a NaN is always a change.
struct BarsPicture {
    QUuid id;
    double inF = 0;
    double outF = 1;
    double silenceStart = 0;
    double silenceEnd = 0;
    WaveAxis axis;
    std::vector<double> levels;
    std::optional<std::pair<double, double>> playingChord;
    std::optional<int> aheadFrom;
    bool operator==(const BarsPicture&) const = default;
};

// The waveform's bars, one point wide on the 5-point pitch, kept, ahead and outside in their colours.
// It draws again only when its picture changes; the playhead is another item, so a playhead frame
// that passes no bar costs no drawing here.
class WaveBarsCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::WaveformLayout* layout READ layout WRITE setLayout NOTIFY layoutChanged)
    // One level (0 … 1) per bar: a list of numbers from QML or C++.
    Q_PROPERTY(QVariant levels READ levelsForViews WRITE setLevelsFromViews NOTIFY levelsChanged)
    // The first bar ahead of the playhead, or −1 when playback is not active.
    Q_PROPERTY(int aheadFrom READ aheadFrom WRITE setAheadFrom NOTIFY aheadFromChanged)
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)

public:
    explicit WaveBarsCanvas(QQuickItem* parent = nullptr);

    WaveformLayout* layout() const { return layout_; }
    void setLayout(WaveformLayout* layout);
    const std::vector<double>& levels() const { return levels_; }
    void setLevels(std::vector<double> levels);
    QVariant levelsForViews() const;
    void setLevelsFromViews(const QVariant& levels);
    int aheadFrom() const { return aheadFrom_; }
    void setAheadFrom(int bar);
    int paintCount() const { return paintCount_; }

    void paint(QPainter* painter) override;
    // Draws a picture onto a painter of the strip's height (also for the benchmark).
    static void draw(QPainter& painter, const BarsPicture& picture, double height);

Q_SIGNALS:
    void layoutChanged();
    void levelsChanged();
    void aheadFromChanged();
    void painted();

private:
    void refresh();
    BarsPicture currentPicture() const;

    QPointer<WaveformLayout> layout_;
    std::vector<double> levels_;
    int aheadFrom_ = -1;
    BarsPicture picture_;
    bool drawn_ = false;
    int paintCount_ = 0;
};

}  // namespace kiv
