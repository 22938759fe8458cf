#pragma once

#include "library/beat_grid.h"
#include "library/recording.h"
#include "library/time_labels.h"
#include "library/wave_axis.h"

#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

namespace kiv {

// Everything the waveform view places, worked out from its plain inputs: the axis and beat grid of
// the clip, the kept band, where the handles stand and what their tags say, the playhead's x and the
// bar it has passed, the time labels. QML binds to these values; the painted items read the same
// object, so a tick, a handle, a bar and a label drawn for one time land on one point.
class WaveformLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs. `clip` is the model's view of a clip (AppModel.selectedRecording); `zoomWindow` is a
    // two-number list or nothing; `playingChord` the index of a chord playing alone, or nothing.
    Q_PROPERTY(QVariant clip READ clip WRITE setClip NOTIFY inputsChanged)
    Q_PROPERTY(bool autoTrim READ autoTrim WRITE setAutoTrim NOTIFY inputsChanged)
    Q_PROPERTY(QVariant zoomWindow READ zoomWindow WRITE setZoomWindow NOTIFY inputsChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY inputsChanged)
    Q_PROPERTY(qreal stripHeight READ stripHeight WRITE setStripHeight NOTIFY inputsChanged)
    Q_PROPERTY(bool selectingSpan READ selectingSpan WRITE setSelectingSpan NOTIFY inputsChanged)
    Q_PROPERTY(QVariant playingChord READ playingChordIndex WRITE setPlayingChordIndex NOTIFY inputsChanged)
    Q_PROPERTY(bool playbackActive READ playbackActive WRITE setPlaybackActive NOTIFY inputsChanged)
    // Results.
    Q_PROPERTY(qreal stripWidth READ stripWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool hasGrid READ hasGrid NOTIFY layoutChanged)
    Q_PROPERTY(bool zoomed READ zoomed NOTIFY layoutChanged)
    Q_PROPERTY(qreal bandStart READ bandStart NOTIFY layoutChanged)
    Q_PROPERTY(qreal bandEnd READ bandEnd NOTIFY layoutChanged)
    Q_PROPERTY(qreal bandLower READ bandLower NOTIFY layoutChanged)
    Q_PROPERTY(qreal bandUpper READ bandUpper NOTIFY layoutChanged)
    Q_PROPERTY(qreal heldLower READ heldLower NOTIFY layoutChanged)
    Q_PROPERTY(qreal heldUpper READ heldUpper NOTIFY layoutChanged)
    Q_PROPERTY(bool holdsPlayhead READ holdsPlayhead NOTIFY layoutChanged)
    Q_PROPERTY(qreal inF READ inF NOTIFY layoutChanged)
    Q_PROPERTY(qreal outF READ outF NOTIFY layoutChanged)
    Q_PROPERTY(bool startHandleShown READ startHandleShown NOTIFY layoutChanged)
    Q_PROPERTY(bool endHandleShown READ endHandleShown NOTIFY layoutChanged)
    Q_PROPERTY(QString startTime READ startTime NOTIFY layoutChanged)
    Q_PROPERTY(QString endTime READ endTime NOTIFY layoutChanged)
    Q_PROPERTY(QString startTagTime READ startTagTime NOTIFY layoutChanged)
    Q_PROPERTY(QString endTagTime READ endTagTime NOTIFY layoutChanged)
    Q_PROPERTY(QString startTagBeats READ startTagBeats NOTIFY layoutChanged)
    Q_PROPERTY(QString endTagBeats READ endTagBeats NOTIFY layoutChanged)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList timeLabels READ timeLabelsForViews NOTIFY layoutChanged)
    // The labels' texts, in order: the labels row's repeater is keyed by them and reads each label by
    // position (timeLabelAt), so labels that only move (a window resize) are not made anew.
    Q_PROPERTY(QStringList timeLabelTexts READ timeLabelTexts NOTIFY layoutChanged)
    Q_PROPERTY(qreal baseLower READ baseLower NOTIFY layoutChanged)
    Q_PROPERTY(qreal baseUpper READ baseUpper NOTIFY layoutChanged)
    Q_PROPERTY(qreal shownLower READ shownLower NOTIFY layoutChanged)
    Q_PROPERTY(qreal shownUpper READ shownUpper NOTIFY layoutChanged)
    Q_PROPERTY(qreal duration READ duration NOTIFY layoutChanged)
    Q_PROPERTY(QString overviewValue READ overviewValue NOTIFY layoutChanged)
    // The axis as the model's trim operations take it: {count, scale, origin}.
    Q_PROPERTY(QVariantMap axisForModel READ axisForModel NOTIFY layoutChanged)
    // Counts layouts: bindings that call the functions below read it, so they follow every change.
    Q_PROPERTY(int revision READ revision NOTIFY layoutChanged)

public:
    explicit WaveformLayout(QObject* parent = nullptr);

    // A zoom window as QML hands it (a two-number list or nothing) and back.
    static std::optional<WaveAxis::Range> zoomWindowFrom(const QVariant& window);
    static QVariant zoomWindowValue(const std::optional<WaveAxis::Range>& window);

    QVariant clip() const { return clip_; }
    void setClip(const QVariant& clip);
    bool autoTrim() const { return autoTrim_; }
    void setAutoTrim(bool on);
    QVariant zoomWindow() const;
    void setZoomWindow(const QVariant& window);
    int count() const { return static_cast<int>(geometry_.count); }
    void setCount(int count);
    qreal stripHeight() const { return geometry_.height; }
    void setStripHeight(qreal height);
    bool selectingSpan() const { return selectingSpan_; }
    void setSelectingSpan(bool on);
    QVariant playingChordIndex() const;
    void setPlayingChordIndex(const QVariant& index);
    bool playbackActive() const { return playbackActive_; }
    void setPlaybackActive(bool on);

    const Recording& recording() const { return recording_; }
    const WaveAxis& axis() const { return axis_; }
    const std::optional<BeatGrid>& grid() const { return grid_; }
    // The chord playing alone as a range of clip fractions, while playback is active.
    const std::optional<std::pair<double, double>>& playingChord() const { return playingChord_; }
    // The kept length in whole beats when both handles lie within 0.03 s of grid points.
    std::optional<std::int64_t> keptBeats() const;

    qreal stripWidth() const { return axis_.width(); }
    bool hasGrid() const { return grid_.has_value(); }
    bool zoomed() const { return axis_.zoom.has_value(); }
    qreal bandStart() const { return bandStart_; }
    qreal bandEnd() const { return bandEnd_; }
    qreal bandLower() const { return band_.first; }
    qreal bandUpper() const { return band_.second; }
    qreal heldLower() const { return std::min(bandStart_, bandEnd_); }
    qreal heldUpper() const { return std::max(bandStart_, bandEnd_); }
    bool holdsPlayhead() const { return !playingChordIndex_; }
    qreal inF() const { return recording_.inF; }
    qreal outF() const { return recording_.outF; }
    bool startHandleShown() const;
    bool endHandleShown() const;
    QString startTime() const;
    QString endTime() const;
    QString startTagTime() const { return startTime(); }
    QString endTagTime() const;
    QString startTagBeats() const;
    QString endTagBeats() const;
    QString accessibleValue() const;
    // What the zoom navigator reads out: "Showing 0:01.5 to 0:04.5".
    QString overviewValue() const;
    QVariantMap axisForModel() const;
    QVariantList timeLabelsForViews() const { return timeLabels_; }
    QStringList timeLabelTexts() const { return timeLabelTexts_; }
    // {text, x, alignment} of the label at a position; out of range (a label on its way out), a blank one.
    Q_INVOKABLE QVariant timeLabelAt(int position) const;
    qreal baseLower() const { return base_.origin; }
    qreal baseUpper() const { return base_.visibleUpper(); }
    qreal shownLower() const { return axis_.origin; }
    qreal shownUpper() const { return axis_.visibleUpper(); }
    qreal duration() const { return recording_.duration; }
    int revision() const { return revision_; }

    Q_INVOKABLE qreal fractionAt(qreal x) const { return axis_.fractionAt(x); }
    // The playhead's x for a position in seconds into the kept region, held in the kept band unless
    // a chord plays alone.
    Q_INVOKABLE qreal playheadX(qreal position) const;
    // Milliseconds of playback from `position` until the line, drawn on whole device pixels, steps to
    // its next pixel: when a playing line next needs a frame. Infinite when the line cannot move.
    Q_INVOKABLE qreal msToNextPixel(qreal position, qreal devicePixelRatio) const;
    // The first bar strictly right of the playhead line at x.
    Q_INVOKABLE int aheadFrom(qreal x) const;
    // The highlighted tick of grid point i: its x and height (14 on a bar start, else 8).
    Q_INVOKABLE qreal tickX(int index) const;
    Q_INVOKABLE qreal tickHeight(int index) const;
    // Whether Ctrl (the free-move key) is held now: pointer gestures carry no modifiers of their own.
    Q_INVOKABLE static bool controlHeld();

Q_SIGNALS:
    void inputsChanged();
    void layoutChanged();

private:
    void relayout();
    void placeTimeLabels();
    QString tagTime(double t) const;
    QString keptText() const;

    QVariant clip_;
    bool autoTrim_ = true;
    std::optional<WaveAxis::Range> zoomWindow_;
    WaveGeometry geometry_ = WaveGeometry::standard();
    bool selectingSpan_ = false;
    std::optional<int> playingChordIndex_;
    bool playbackActive_ = false;

    Recording recording_;
    WaveAxis axis_;
    WaveAxis base_;
    std::optional<BeatGrid> grid_;
    std::optional<std::pair<double, double>> playingChord_;
    double bandStart_ = 0;
    double bandEnd_ = 0;
    std::pair<double, double> band_{0, 0};
    QVariantList timeLabels_;
    QStringList timeLabelTexts_;
    int revision_ = 0;
};

}  // namespace kiv
