#pragma once

#include "views/geometry/main_layout.h"
#include "views/geometry/player_geometry.h"
#include "views/geometry/waveform_layout.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kiv {

class AppModel;
struct Recording;

// What the player pane reads of the application model, in the forms its views take: the selected
// clip's readings, the transport's words, the silent note, the bars and the chord bands, the pane's
// geometry. It holds no state of its own beyond the pane's hover inputs; everything is worked out from
// the model on each change the model reports. The gestures' arithmetic is here too, so the pane only
// forwards events.
class PlayerPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs: the model, the window's layout, the waveform's layout, and the pane's hover state.
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(kiv::MainLayout mainLayout READ mainLayout WRITE setMainLayout NOTIFY geometryChanged)
    Q_PROPERTY(kiv::WaveformLayout* waveLayout READ waveLayout WRITE setWaveLayout NOTIFY waveLayoutChanged)
    Q_PROPERTY(QVariant hoveredChord READ hoveredChord WRITE setHoveredChord NOTIFY hoverChanged)
    Q_PROPERTY(QVariant hoveredChordName READ hoveredChordName WRITE setHoveredChordName NOTIFY hoverChanged)
    Q_PROPERTY(bool tagShown READ tagShown WRITE setTagShown NOTIFY hoverChanged)
    // Results.
    Q_PROPERTY(kiv::PlayerGeometry geometry READ geometry NOTIFY geometryChanged)
    Q_PROPERTY(int zoomBarCount READ zoomBarCount CONSTANT)
    Q_PROPERTY(QString timerMain READ timerMain NOTIFY timerChanged)
    Q_PROPERTY(QString timerFraction READ timerFraction NOTIFY timerChanged)
    Q_PROPERTY(QVariantList stats READ stats NOTIFY clipChanged)
    Q_PROPERTY(bool hasSilentNote READ hasSilentNote NOTIFY clipChanged)
    Q_PROPERTY(QString silentTitle READ silentTitle NOTIFY clipChanged)
    Q_PROPERTY(QString silentAdvice READ silentAdvice NOTIFY clipChanged)
    Q_PROPERTY(bool silentOpensSettings READ silentOpensSettings NOTIFY clipChanged)
    Q_PROPERTY(QString settingsButtonHelp READ settingsButtonHelp CONSTANT)
    Q_PROPERTY(QVariantList levels READ levels NOTIFY levelsChanged)
    Q_PROPERTY(QVariantList chordAreas READ chordAreas NOTIFY chordAreasChanged)
    Q_PROPERTY(QString draggingHandle READ draggingHandle NOTIFY stateChanged)
    Q_PROPERTY(bool loopOn READ loopOn NOTIFY stateChanged)
    // Its own signal: the waveform's layout reads it, and a layout change notifies stateChanged.
    Q_PROPERTY(QVariant playingChordAlone READ playingChordAlone NOTIFY playingChordAloneChanged)
    Q_PROPERTY(QString freeMoveText READ freeMoveText NOTIFY stateChanged)
    Q_PROPERTY(QVariant exportWait READ exportWait NOTIFY stateChanged)
    Q_PROPERTY(QString shareTitle READ shareTitle NOTIFY stateChanged)
    Q_PROPERTY(QString sharePercent READ sharePercent NOTIFY stateChanged)
    Q_PROPERTY(QString shareValue READ shareValue NOTIFY stateChanged)
    Q_PROPERTY(QString exportTitle READ exportTitle NOTIFY stateChanged)
    Q_PROPERTY(QString exportPercent READ exportPercent NOTIFY stateChanged)
    Q_PROPERTY(QString exportValue READ exportValue NOTIFY stateChanged)
    Q_PROPERTY(QString exportShortcut READ exportShortcut CONSTANT)
    Q_PROPERTY(QString deleteTip READ deleteTip CONSTANT)
    Q_PROPERTY(QString exportTip READ exportTip CONSTANT)

public:
    explicit PlayerPaneModel(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    MainLayout mainLayout() const { return mainLayout_; }
    void setMainLayout(const MainLayout& layout);
    WaveformLayout* waveLayout() const { return waveLayout_; }
    void setWaveLayout(WaveformLayout* layout);
    QVariant hoveredChord() const;
    void setHoveredChord(const QVariant& index);
    QVariant hoveredChordName() const;
    void setHoveredChordName(const QVariant& name);
    bool tagShown() const { return tagShown_; }
    void setTagShown(bool shown);

    PlayerGeometry geometry() const { return geometry_; }
    static int zoomBarCount();
    QString timerMain() const { return timerMain_; }
    QString timerFraction() const { return timerFraction_; }
    QVariantList stats() const;
    bool hasSilentNote() const;
    QString silentTitle() const;
    QString silentAdvice() const;
    bool silentOpensSettings() const;
    static QString settingsButtonHelp();
    QVariantList levels() const { return levels_; }
    QVariantList chordAreas() const;
    QString draggingHandle() const;
    bool loopOn() const;
    QVariant playingChordAlone() const;
    QString freeMoveText() const;
    QVariant exportWait() const;
    QString shareTitle() const;
    QString sharePercent() const;
    QString shareValue() const;
    QString exportTitle() const;
    QString exportPercent() const;
    QString exportValue() const;
    static QString exportShortcut();
    static QString deleteTip();
    static QString exportTip();

    // The playhead to draw on a display frame, paced between the player's reports.
    Q_INVOKABLE double framePosition() const;
    // A pinch gesture's change: zooms the model around the fraction under `startX` by the change of
    // magnification since `last`; returns the magnification to keep for the next change.
    Q_INVOKABLE double pinch(double magnification, double last, double startX);
    // A wheel event over the pane (pixel deltas from a touchpad, else angle deltas): Ctrl zooms around
    // the pointer at `x`, sideways scrolling over a zoomed waveform pans. Returns whether the event
    // was used; an event not used goes on to the views under the pointer.
    Q_INVOKABLE bool wheel(QPointF pixelDelta, QPointF angleDelta, bool control, bool waveHovered, double x);
    // The chord under the pointer at x over the waveform, from the chord bar's cells ({index, x, x1});
    // none when the bar tracks the pointer itself (in place) or has no cells.
    Q_INVOKABLE QVariant chordAt(const QVariantList& cells, bool inPlace, double x) const;
    Q_INVOKABLE void openAudioCaptureSettings() const;

Q_SIGNALS:
    void modelChanged();
    void waveLayoutChanged();
    void hoverChanged();
    void geometryChanged();
    void timerChanged();
    void clipChanged();
    void levelsChanged();
    void chordAreasChanged();
    void stateChanged();
    void playingChordAloneChanged();

private:
    const Recording* clip() const;
    void updateTimer();
    void updateLevels();

    QPointer<AppModel> model_;
    QPointer<WaveformLayout> waveLayout_;
    MainLayout mainLayout_;
    PlayerGeometry geometry_ = PlayerGeometry::make(MainLayout{});
    std::optional<int> hoveredChord_;
    std::optional<QString> hoveredChordName_;
    bool tagShown_ = false;
    QString timerMain_;
    QString timerFraction_;
    QVariantList levels_;
    QList<QMetaObject::Connection> modelConnections_;
    QMetaObject::Connection layoutConnection_;
};

}  // namespace kiv
