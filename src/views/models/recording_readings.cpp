/*
 * Turns the take under way into the values the recording screen reads, and signals each group of
 * them only when it changed. A change of the take arrives at takeUpdated, which announces it and
 * runs catchUp to recompute time, pulse and strip; while the screen is inactive only a flag is
 * kept, which setActive settles later. Between changes waveFrame is the frame clock: it steps the
 * strip and calls tick and pulseFrame at lower rates. The static functions hold the arithmetic and
 * wording, free of any model.
 */
#include "views/models/recording_readings.h"

#include "analysis/note_names.h"
#include "app/live_levels.h"
#include "library/time_text.h"
#include "views/items/live_take_wave_shape.h"
#include "views/theme/uncut_font.h"

#include <QFontMetricsF>

#include <cmath>
#include <utility>

namespace kiv {

// Without a model the elapsed time is 0, so the timer texts start as those of zero seconds instead
// of null strings.
RecordingReadings::RecordingReadings(QObject* parent) : QObject(parent) { tick(); }

std::pair<QString, QString> RecordingReadings::timerParts(double elapsed) {
    const QString text = minutesSecondsTenths(elapsed);
    const qsizetype stop = text.indexOf(QLatin1Char('.'));
    if (stop < 0) return {text, QString()};
    return {text.left(stop), text.mid(stop)};
}

double RecordingReadings::reelAngle(double elapsed, bool reduceMotion) {
    if (reduceMotion || elapsed <= 0) return 0;
    if (elapsed < 0.24) return elapsed * 360 / 0.24;
    // Both formulas give 360 at 0.24 s, so the reels change speed without a jump. At 3.24 s the
    // angle is 360 + 3 * 60 = 540.
    return 360 + (elapsed - 0.24) * 360 / 6;
}

QString RecordingReadings::displayKey(const std::optional<QString>& key) {
    if (!key) return {};
    QString shown = sharpSpelling(*key);
    // Both words are five letters long and begin with their short form, so one cut serves both: "A
    // minor" becomes "A min".
    if (shown.endsWith(QLatin1String(" minor")) || shown.endsWith(QLatin1String(" major"))) shown.chop(2);
    return shown;
}

QString RecordingReadings::bpmText(const std::optional<std::int64_t>& bpm) {
    return bpm ? QString::number(*bpm) + QStringLiteral(" BPM") : QString();
}

std::pair<int, double> RecordingReadings::restingScroll(double shown, qsizetype values, bool frozen) {
    if (frozen || shown == 0) return {static_cast<int>(values), 0};
    // A strip that stood at 41.25 rests at 41 whole values and a glide of 0.25.
    return {static_cast<int>(std::floor(shown)), shown - std::floor(shown)};
}

void RecordingReadings::setModel(AppModel* model) {
    if (model_ == model) return;
    disconnect(connection_);
    model_ = model;
    if (model_) connection_ = connect(&model_->take(), &TakeSession::currentChanged, this, &RecordingReadings::takeUpdated);
    Q_EMIT modelChanged();
    // The new model may hold another take, or none, and has not signalled it to this object, so
    // the readings are refreshed here.
    takeUpdated();
}

void RecordingReadings::setReduceMotion(bool reduce) {
    if (reduceMotion_ == reduce) return;
    reduceMotion_ = reduce;
    Q_EMIT reduceMotionChanged();
    // The reel angle and the pulse depend on this setting, and while the take is paused waveFrame
    // would not recompute them. The strip does not depend on it.
    tick();
    pulseFrame();
}

void RecordingReadings::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    Q_EMIT activeChanged();
    if (active_ && takeChangedUnseen_) {
        // Many missed changes end in one signal. The flag is cleared first, so a handler that
        // switches `active` again does not find the same change still owed.
        takeChangedUnseen_ = false;
        Q_EMIT takeChanged();
    }
    if (active_) catchUp();
}

// Points at the model's own take, not at a copy, so callers fetch it again in each call and do not
// store it.
const AppTake* RecordingReadings::take() const { return model_ && model_->take().current() ? &*model_->take().current() : nullptr; }

double RecordingReadings::elapsed() const {
    const AppTake* take = this->take();
    return take ? model_->take().elapsed(*take) : 0;
}

bool RecordingReadings::paused() const {
    const AppTake* take = this->take();
    return take && take->isPaused();
}

// Stricter than waveMoves, which asks neither for started audio nor for a resume time: the strip
// can move while the timer still waits.
bool RecordingReadings::clockRuns() const {
    const AppTake* take = this->take();
    return take && !take->frozen && take->audioStarted && take->resumedAt.has_value();
}

bool RecordingReadings::waveMoves() const {
    const AppTake* take = this->take();
    return take && !take->frozen && !take->isPaused();
}

QString RecordingReadings::keyValue() const {
    const AppTake* take = this->take();
    return take ? displayKey(take->liveKey.key) : QString();
}

QString RecordingReadings::keySpoken() const {
    const AppTake* take = this->take();
    return take ? take->liveKey.key.value_or(QString()) : QString();
}

QString RecordingReadings::bpmText() const {
    const AppTake* take = this->take();
    return take ? bpmText(take->live.bpm) : QString();
}

qreal RecordingReadings::pulseRise() const {
    return QFontMetricsF(UncutFont::font(20, false)).capHeight() / 2;
}

void RecordingReadings::takeUpdated() {
    // Hidden, the screen draws nothing, so it is not told: the levels, readings and time wait in the
    // model until it shows again.
    if (!active_) {
        takeChangedUnseen_ = true;
        return;
    }
    Q_EMIT takeChanged();
    catchUp();
}

// Calls tick and pulseFrame itself because waveFrame reaches them only while the strip moves, and
// then only on some slots. A paused take would otherwise keep outdated values.
void RecordingReadings::catchUp() {
    tick();
    pulseFrame();
    waveFrame();
}

void RecordingReadings::tick() {
    const double seconds = elapsed();
    auto [main, fraction] = timerParts(seconds);
    const double angle = reelAngle(seconds, reduceMotion_);
    QString text = minutesSecondsTenths(seconds);
    // The reels turn at every tick, the texts change ten times a second: apart, so an unchanged text
    // is not handed to its view again.
    if (angle != reelAngle_) {
        reelAngle_ = angle;
        Q_EMIT reelChanged();
    }
    if (main == timerMain_ && fraction == timerFraction_ && text == elapsedText_) return;
    timerMain_ = std::move(main);
    timerFraction_ = std::move(fraction);
    elapsedText_ = std::move(text);
    Q_EMIT timeChanged();
}

void RecordingReadings::pulseFrame() {
    const AppTake* take = this->take();
    const double seconds = elapsed();
    const TempoPulse::Look look =
        take ? TempoPulse::at(seconds, take->live.bpm, take->tempoFoundAt, reduceMotion_) : TempoPulse::Look{};
    const bool moves = take && TempoPulse::moves(seconds, take->isPaused(), take->tempoFoundAt, reduceMotion_);
    if (look == pulse_ && moves == pulseMoves_) return;
    pulse_ = look;
    pulseMoves_ = moves;
    Q_EMIT pulseChanged();
}

void RecordingReadings::waveFrame() {
    const AppTake* take = this->take();
    if (!take) return setWave({0, 0});
    LiveLevels& levels = *model_->liveLevels();
    if (waveMoves()) {
        // The strip steps on a 60-a-second grid whatever the display's rate: a faster display gets
        // the same picture for the frames in between, and nothing to draw for them.
        const Clock::TimePoint now = model_->clock().now();
        // Multiplying before dividing keeps the slots even: 500,000 microseconds give slot 30.
        const auto slot = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() * 60 / 1'000'000;
        if (slot == lastSlot_) return;
        const std::int64_t last = std::exchange(lastSlot_, slot);
        setWave(levels.advance(now, LiveTakeWaveShape::levelsPerSecond));
        // The timer and reels (20 times a second) and the pulse (30) ride on the same frames: timers
        // of their own would wake the program between frames to no visible end.
        if (slot / 3 != last / 3 && clockRuns()) tick();
        // Comparing quotients still works when slots are skipped: from 7 to 9 the halves go from 3
        // to 4 and the pulse is drawn, though slot 8 was never seen.
        if (slot / 2 != last / 2 && pulseMoves_) pulseFrame();
        return;
    }
    setWave(restingScroll(levels.shown, levels.unwatched.size(), take->frozen));
}

void RecordingReadings::setWave(std::pair<int, double> scroll) {
    if (scroll.first == waveBars_ && scroll.second == waveGlide_) return;
    waveBars_ = scroll.first;
    waveGlide_ = scroll.second;
    Q_EMIT waveChanged();
}

}  // namespace kiv
