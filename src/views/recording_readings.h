#pragma once

#include "app/app_model.h"
#include "app/app_model_types.h"
#include "views/tempo_pulse.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace kiv {

// What the recording screen shows of the take under way, read from the model on the model's clock:
// the timer and the reels (advanced by `tick`), the live key and tempo, the tempo pulse (advanced by
// `pulseFrame`) and the live strip's scroll state (advanced by `waveFrame`, which also advances the
// other two while the strip moves). The screen's timelines call those while they run; each value
// notifies only when it changed. While not `active` (the window
// not visible) a change of the take notifies nothing: the screen catches up when it is active again.
class RecordingReadings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The take.
    Q_PROPERTY(bool hasTake READ hasTake NOTIFY takeChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY takeChanged)
    Q_PROPERTY(bool clockRuns READ clockRuns NOTIFY takeChanged)
    Q_PROPERTY(QString keyValue READ keyValue NOTIFY takeChanged)
    Q_PROPERTY(QString keySpoken READ keySpoken NOTIFY takeChanged)
    Q_PROPERTY(QString bpmText READ bpmText NOTIFY takeChanged)
    // The timer and the reels.
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY timeChanged)
    Q_PROPERTY(QString timerMain READ timerMain NOTIFY timeChanged)
    Q_PROPERTY(QString timerFraction READ timerFraction NOTIFY timeChanged)
    Q_PROPERTY(qreal reelAngle READ reelAngle NOTIFY reelChanged)
    // The tempo pulse.
    Q_PROPERTY(qreal pulseScale READ pulseScale NOTIFY pulseChanged)
    Q_PROPERTY(qreal pulseOpacity READ pulseOpacity NOTIFY pulseChanged)
    Q_PROPERTY(bool pulseMoves READ pulseMoves NOTIFY pulseChanged)
    Q_PROPERTY(qreal pulseRise READ pulseRise CONSTANT)
    // The live strip.
    Q_PROPERTY(int waveBars READ waveBars NOTIFY waveChanged)
    Q_PROPERTY(qreal waveGlide READ waveGlide NOTIFY waveChanged)
    Q_PROPERTY(bool waveMoves READ waveMoves NOTIFY takeChanged)

public:
    explicit RecordingReadings(QObject* parent = nullptr);

    // The timer's two parts: up to the full stop, and the rest from it ("1:05", ".3").
    static std::pair<QString, QString> timerParts(double elapsed);
    // Degrees the reels have turned: a full turn in the first 0.24 s, then one every 6 s.
    static double reelAngle(double elapsed, bool reduceMotion);
    // The key as shown: sharp spelling, "minor" and "major" cut to "min" and "maj"; empty for none.
    static QString displayKey(const std::optional<QString>& key);
    static QString bpmText(const std::optional<std::int64_t>& bpm);
    // The strip's whole and fractional scroll position when it is not advancing: at the values' end
    // when frozen or before it ever moved, else where it stood.
    static std::pair<int, double> restingScroll(double shown, qsizetype values, bool frozen);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    bool active() const { return active_; }
    void setActive(bool active);

    bool hasTake() const { return take() != nullptr; }
    bool paused() const;
    bool clockRuns() const;
    bool waveMoves() const;
    QString keyValue() const;
    QString keySpoken() const;
    QString bpmText() const;
    QString elapsedText() const { return elapsedText_; }
    QString timerMain() const { return timerMain_; }
    QString timerFraction() const { return timerFraction_; }
    qreal reelAngle() const { return reelAngle_; }
    qreal pulseScale() const { return pulse_.scale; }
    qreal pulseOpacity() const { return pulse_.opacity; }
    bool pulseMoves() const { return pulseMoves_; }
    qreal pulseRise() const;
    int waveBars() const { return waveBars_; }
    qreal waveGlide() const { return waveGlide_; }

    Q_INVOKABLE void tick();
    Q_INVOKABLE void pulseFrame();
    Q_INVOKABLE void waveFrame();

Q_SIGNALS:
    void modelChanged();
    void reduceMotionChanged();
    void activeChanged();
    void takeChanged();
    void timeChanged();
    void reelChanged();
    void pulseChanged();
    void waveChanged();

private:
    const AppTake* take() const;
    double elapsed() const;
    void takeUpdated();
    void catchUp();
    void setWave(std::pair<int, double> scroll);

    QPointer<AppModel> model_;
    QMetaObject::Connection connection_;
    bool reduceMotion_ = false;
    bool active_ = true;
    bool takeChangedUnseen_ = false;
    QString elapsedText_;
    QString timerMain_;
    QString timerFraction_;
    double reelAngle_ = 0;
    TempoPulse::Look pulse_;
    bool pulseMoves_ = false;
    int waveBars_ = 0;
    double waveGlide_ = 0;
    std::int64_t lastSlot_ = -1;
};

}  // namespace kiv
