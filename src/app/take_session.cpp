/*
 * Holds the state of the take under way and leads it from Record to the point where finishing
 * takes over. startRecording settles what to capture, publishes the take, and then starts its
 * checks and the capture; stopAndKeep raises the finishing flag and queues finishTake. A set
 * current_ blocks a second start, and isFinishingTake_ blocks a second stop. Song starts run on
 * the thread pool and song stops on the take queue, while the state itself changes in callbacks
 * delivered to this object.
 */
#include "app/take_session.h"

#include "app/app_model.h"
#include "app/observed_value.h"
#include "audio/record_sound_player.h"
#include "audio/recorder.h"
#include "audio/song_player.h"
#include "audio/source_catalog.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/usage/usage_counts.h"
#include "library/library_folders.h"
#include "library/serial_queue.h"

#include <QPointer>
#include <QtConcurrent>

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto landedMarkTime = 700ms;
constexpr auto justAddedMarkTime = 600ms;

QString idText(const std::optional<QUuid>& id) { return id ? id->toString(QUuid::WithoutBraces).toUpper() : QString(); }

// The music player's Linux client names its streams by its binary, "spotify" (the source's id when the
// stream has no application id), and by its application name.
bool isSpotify(const SourceChoice& source) {
    const auto* app = std::get_if<SourceChoice::App>(&source.value);
    if (!app) return false;
    return app->bundleID == QLatin1String("spotify") || app->name == QLatin1String("spotify") ||
        app->name == QLatin1String("Spotify");
}

}  // namespace

TakeSession::TakeSession(AppModel& model)
    : QObject(&model),
      model_(model),
      clock_(model.clock()),
      recorder_(std::make_unique<Recorder>(this)),
      songPlayer_(std::make_unique<SongPlayer>()),
      takeRuns_(std::make_unique<SerialQueue>(QStringLiteral("org.kiv.AudioRecorder.take"))) {}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs the full definitions.
TakeSession::~TakeSession() = default;

void TakeSession::setCurrent(std::optional<AppTake> take) {
    if (storeChanged(current_, std::move(take))) Q_EMIT currentChanged();
}
void TakeSession::updateCurrent(const std::function<void(AppTake&)>& change) {
    if (!current_) return;
    change(*current_);
    Q_EMIT currentChanged();
}
void TakeSession::setJustAddedID(std::optional<QUuid> id) {
    if (storeChanged(justAddedID_, std::move(id))) Q_EMIT justAddedIDChanged();
}
void TakeSession::setLandedID(std::optional<QUuid> id) {
    if (storeChanged(landedID_, std::move(id))) Q_EMIT landedIDChanged();
}
void TakeSession::countRecordingStart() {
    ++recordingStarts_;
    Q_EMIT recordingStartsChanged();
}
void TakeSession::countRecordingStop() {
    ++recordingStops_;
    Q_EMIT recordingStopsChanged();
}
void TakeSession::setIsFinishingTake(bool finishing) {
    if (storeChanged(isFinishingTake_, finishing)) Q_EMIT isFinishingTakeChanged();
}
void TakeSession::setOthersPlayedDuringTake(bool played) {
    if (storeChanged(othersPlayedDuringTake_, played)) Q_EMIT othersPlayedDuringTakeChanged();
}
void TakeSession::setCaptureTarget(const CaptureTarget& target) {
    if (storeChanged(captureTarget_, target)) Q_EMIT captureTargetChanged();
}

QString TakeSession::justAddedIDText() const { return idText(justAddedID_); }
QString TakeSession::landedIDText() const { return idText(landedID_); }

ModelTask TakeSession::after(Clock::Duration delay, std::function<void()> fn) {
    ModelTask task;
    task.sleepThen(clock_, delay, this, std::move(fn));
    return task;
}

// A cancelled mark timer leaves the mark alone: a newer clip owns it and has its own timer.
void TakeSession::clearJustAddedLater() {
    // The previous timer has to go first: if one clip lands at 0 ms and the next at 500 ms, the
    // old timer would take the second mark away after 200 ms instead of 700.
    cancelTask(landedTask_);
    landedTask_ = after(landedMarkTime, [this] {
        landedTask_.reset();
        setLandedID(std::nullopt);
    });
}

void TakeSession::markJustAddedLater() {
    after(justAddedMarkTime, [this] { setJustAddedID(std::nullopt); });
}

// Gives a plain path. keptRecording builds the clip's masterFile from the same uppercase id, so
// both must keep one naming form.
QString TakeSession::takeFileURL(const QUuid& id) {
    return recordingsFolder() + u'/' + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
}

double TakeSession::elapsed(const AppTake& take) const {
    if (take.frozen) return take.accumulated;
    if (!take.audioStarted) return 0;
    if (!take.resumedAt) return take.accumulated;
    return take.accumulated + static_cast<double>(take.resumedAt->msecsTo(clock_.wallNow())) / 1000.0;
}

void TakeSession::playRecordSound(bool start, int count) { RecordSoundPlayer::shared().play(start, count); }

void TakeSession::startRecording(bool withSong, UsageHow how) {
    if (current_) return;
    // The microphone needs no permission here, so an input-only take starts without asking.
    const bool inputOnly = model_.inputs().micOn() && !model_.inputs().macSoundOn() && !withSong;
    const std::optional<InputPair> pair = model_.inputs().micOn() ? model_.inputs().takeInputPair() : std::nullopt;
    // Played only with the inputs off, since an open microphone could pick the sound up.
    if (!model_.inputs().micOn()) playRecordSound(true, static_cast<int>(model_.filteredRecordings().size()));
    model_.toasts()->closeNote();
    model_.commitRename();
    model_.popups().closePopup();
    model_.playback().stop();

    // A chosen application that plays nothing now makes this take record everything; the choice
    // itself stays for the next take.
    CaptureTarget target = CaptureTarget::allMacAudio();
    SourceChoice takeSource = model_.inputs().source();
    // take.source still carries the user's choice in an input-only take, which is why sourceWord
    // and keptRecording look at inputOnly as well.
    if (inputOnly) {
        target = CaptureTarget::inputOnly();
    } else if (const auto* chosen = std::get_if<SourceChoice::App>(&model_.inputs().source().value)) {
        if (const auto found = SourceCatalog::app(chosen->bundleID))
            target = CaptureTarget::app(found->bundleID, found->name, found->processes);
        else
            takeSource = SourceChoice::allMacAudio();
    }

    AppTake take;
    // The id names the take's file and lets late callbacks find out, through isCurrent, whether
    // their take is still the one under way.
    take.id = QUuid::createUuid();
    take.how = how;
    take.startedAt = clock_.wallNow();
    take.source = takeSource;
    take.micUsed = model_.inputs().micOn();
    if (const auto mic = model_.inputs().activeMic()) take.micDeviceName = mic->name;
    take.inputOnly = inputOnly;
    take.inputPair = pair;
    // Provisional: elapsed stays 0 until audio arrives, and takeAudioStarted then moves this to
    // that moment, so a recorder that needs 1.5 s to start adds nothing to the length.
    take.resumedAt = clock_.wallNow();
    take.withSong = withSong;

    if (UsageCounts* counts = UsageCounts::shared())
        counts->record(QStringLiteral("recording_started"), {{QStringLiteral("how"), usageHowWord(how)}});
    model_.liveLevels()->setValues({});
    model_.requestScrollToTop();
    // Must come before beginCapture, because reports from the recorder are dropped unless
    // isCurrent finds their take.
    setCurrent(take);
    countRecordingStart();
    setCaptureTarget(target);
    // finishTake only ORs into this flag, so a true left from the previous take would reach this
    // take's silence verdict.
    setOthersPlayedDuringTake(false);
    startOthersPlayingCheck(target, take.id);
    Q_EMIT model_.announcement(QStringLiteral("Recording"));
    if (!withSong && isSpotify(take.source)) startTitlePoll(take.id);
    const QString url = takeFileURL(take.id);
    startNoAudioWatchdog(take.id);
    beginCapture(take, target, url);
}

void TakeSession::tryWithSong() {
    if (current_) return;
    SongPlayer* song = songPlayer_.get();
    QtConcurrent::run(QThreadPool::globalInstance(), [song]() -> QString {
        // Failures come back as text for the continuation, where empty text means that the song
        // started.
        try {
            song->start();
            return {};
        } catch (const CaptureError& error) {
            return error.description();
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    }).then(this, [this, self = QPointer<TakeSession>(this)](const QString& failure) {
        if (!self) return;
        if (!failure.isEmpty()) {
            stopSongOffMainThread();
            model_.presentError(QStringLiteral("Couldn't play the song"), failure);
            return;
        }
        startRecording(true, UsageHow::window);
        // Another take may have begun while the song was starting. startRecording then does
        // nothing, and the song is stopped so that it doesn't play on into a take that wasn't
        // meant to have it.
        if (!current_ || !current_->withSong) stopSongOffMainThread();
    });
}

void TakeSession::stopSongOffMainThread() {
    SongPlayer* song = songPlayer_.get();
    // Shares the serial queue with the recorder, so the stop waits for recorder runs queued before
    // it.
    takeRuns_->async([song] { song->stop(); });
}

void TakeSession::stopAndKeep(std::function<void()> then) {
    // A call that finds no take, or one already finishing, returns without running `then`.
    if (!current_ || isFinishingTake_) return;
    setIsFinishingTake(true);
    // Asks the take, not the input switch: the switch may have moved since Record, and
    // beginCapture corrects micUsed to what the recorder really opened.
    if (!current_->micUsed) playRecordSound(false, static_cast<int>(model_.filteredRecordings().size()));
    cancelTask(liveTask_);
    liveReader_.reset();
    // Copies, because the finishing runs later: a failed start can clear current_ in the meantime,
    // and the finishing still needs to know whether the song has to be stopped.
    const AppTake stopCopy = *current_;
    const CaptureTarget target = captureTarget_;
    // Queued, as a task would be: whoever stopped the take returns first.
    QMetaObject::invokeMethod(
        this, [this, then = std::move(then), target, stopCopy]() mutable { finishTake(std::move(then), target, stopCopy); },
        Qt::QueuedConnection);
}

}  // namespace kiv
