/*
 * Words the list's row for the take under way, working out each text when it is read. The static
 * functions depend only on the take and time handed to them; the members supply the model's
 * current take and wall clock, and answer with an empty text or false when there is no take. No
 * text is cached, so `changed` is just the cue to read again.
 */
#include "views/models/take_row.h"

#include <cmath>

#include "app/app_model.h"
#include "library/time_text.h"

namespace kiv {

namespace {

constexpr double songSeconds = 16;

QString micName(const AppTake& take) { return take.micDeviceName.value_or(QStringLiteral("Mic")); }

}  // namespace

TakeRow::TakeRow(QObject* parent) : QObject(parent) {}

void TakeRow::setModel(AppModel* model) {
    if (model_ == model) return;
    disconnect(connection_);
    model_ = model;
    if (model_) connection_ = connect(&model_->take(), &TakeSession::currentChanged, this, &TakeRow::changed);
    Q_EMIT changed();
}

// Adds the stretch since the last resume to the time gathered before it: 12.5 s accumulated and a
// resume 3.2 s ago give 15.7. A frozen take is answered first, so a resume time it may still hold
// adds nothing.
double TakeRow::elapsed(const AppTake& take, const QDateTime& now) {
    if (take.frozen) return take.accumulated;
    if (!take.audioStarted) return 0;
    const double running = take.resumedAt ? take.resumedAt->msecsTo(now) / 1000.0 : 0;
    return take.accumulated + running;
}

// An elapsed 59.96 s is rounded to 60.0 before it is put into words.
QString TakeRow::timerText(const AppTake& take, const QDateTime& now) {
    // To the tenth first, as the big timer rounds, so the row never reads a second behind it.
    QString text = minutesSeconds(std::round(elapsed(take, now) * 10) / 10);
    if (take.withSong) text += QStringLiteral(" of ") + minutesSeconds(songSeconds);
    return text;
}

QString TakeRow::sourceText(const AppTake& take) {
    if (take.withSong) return QStringLiteral("Ivo Marlen – Salt and Glass");
    if (take.inputOnly) return micName(take);
    QString text = std::holds_alternative<SourceChoice::App>(take.source.value)
                       ? std::get<SourceChoice::App>(take.source.value).name
                       : QStringLiteral("All Mac audio");
    // With no device name known, this gives "All Mac audio + Mic".
    if (take.micUsed) text += QStringLiteral(" + ") + micName(take);
    return text;
}

const AppTake* TakeRow::take() const { return model_ && model_->take().current() ? &*model_->take().current() : nullptr; }

QString TakeRow::timerText() const {
    const AppTake* take = this->take();
    return take ? timerText(*take, model_->clock().wallNow()) : QString();
}

QString TakeRow::sourceText() const {
    const AppTake* take = this->take();
    return take ? sourceText(*take) : QString();
}

bool TakeRow::paused() const {
    const AppTake* take = this->take();
    return take && take->isPaused();
}

bool TakeRow::recordsInputPair() const {
    const AppTake* take = this->take();
    return take && take->inputPair.has_value();
}

}  // namespace kiv
