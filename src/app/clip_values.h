#pragma once

#include "library/recording.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace kiv {

// What the views read of one clip (AppModel.selectedRecording): its id, length, kept region, beat
// grid, key and chords. Optional readings are null when the clip has none.
class ClipValues {
    Q_GADGET
    Q_PROPERTY(QString id READ id WRITE setId)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(double duration READ duration WRITE setDuration)
    Q_PROPERTY(double silenceStart READ silenceStart WRITE setSilenceStart)
    Q_PROPERTY(double silenceEnd READ silenceEnd WRITE setSilenceEnd)
    Q_PROPERTY(double inF READ inF WRITE setInF)
    Q_PROPERTY(double outF READ outF WRITE setOutF)
    Q_PROPERTY(QVariant key READ key WRITE setKey)
    Q_PROPERTY(QVariant bpm READ bpm WRITE setBpm)
    Q_PROPERTY(QVariant tempo READ tempo WRITE setTempo)
    Q_PROPERTY(QVariant firstBeat READ firstBeat WRITE setFirstBeat)
    Q_PROPERTY(QVariant barPhase READ barPhase WRITE setBarPhase)
    // Each chord as {name, start, end}.
    Q_PROPERTY(QVariantList chords READ chords WRITE setChords)

public:
    ClipValues() = default;
    explicit ClipValues(Recording clip) : clip_(std::move(clip)) {}

    // The clip a view was given: these values, or an object with the same property names (a clip a
    // test writes out), whose missing names keep a new clip's defaults.
    static ClipValues from(const QVariant& value);

    const Recording& recording() const { return clip_; }

    QString id() const;
    void setId(const QString& id);
    QString title() const { return clip_.title; }
    void setTitle(const QString& title) { clip_.title = title; }
    double duration() const { return clip_.duration; }
    void setDuration(double seconds) { clip_.duration = seconds; }
    double silenceStart() const { return clip_.silenceStart; }
    void setSilenceStart(double f) { clip_.silenceStart = f; }
    double silenceEnd() const { return clip_.silenceEnd; }
    void setSilenceEnd(double f) { clip_.silenceEnd = f; }
    double inF() const { return clip_.inF; }
    void setInF(double f) { clip_.inF = f; }
    double outF() const { return clip_.outF; }
    void setOutF(double f) { clip_.outF = f; }
    QVariant key() const;
    void setKey(const QVariant& key);
    QVariant bpm() const;
    void setBpm(const QVariant& bpm);
    QVariant tempo() const;
    void setTempo(const QVariant& tempo);
    QVariant firstBeat() const;
    void setFirstBeat(const QVariant& beat);
    QVariant barPhase() const;
    void setBarPhase(const QVariant& phase);
    QVariantList chords() const;
    void setChords(const QVariantList& chords);

    bool operator==(const ClipValues&) const = default;

private:
    Recording clip_;
};

}  // namespace kiv

Q_DECLARE_METATYPE(kiv::ClipValues)
