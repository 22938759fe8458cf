/*
 * Starts a recording take and brings it to its end. startRecording() chooses what to capture,
 * fills a Take and publishes it with setTake() before it starts the checks and the capture, which
 * work with that take's id. tryWithSong() first starts the song on a pool thread, then records
 * from the model's own thread. stopAndKeep() marks the take as finishing and leaves the rest to a
 * queued finishTake().
 */
#include "app/app_model.h"

#include "audio/record_sound_player.h"
#include "audio/song_player.h"
#include "audio/source_catalog.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/usage/usage_counts.h"
#include "library/library_folders.h"
#include "library/serial_queue.h"

#include <QPointer>
#include <QtConcurrent>

namespace kiv {
namespace {

// The music player's Linux client names its streams by its binary, "spotify" (the source's id when the
// stream has no application id), and by its application name.
bool isSpotify(const SourceChoice& source) {
    const auto* app = std::get_if<SourceChoice::App>(&source.value);
    if (!app) return false;
    return app->bundleID == QLatin1String("spotify") || app->name == QLatin1String("spotify") ||
        app->name == QLatin1String("Spotify");
}

}  // namespace

// QUuid prints lower-case digits, so toUpper() decides the file name; on a case-sensitive file
// system a lookup must use the same form.
QString AppModel::takeFileURL(const QUuid& id) {
    return recordingsFolder() + u'/' + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
}

// `accumulated` holds the seconds gathered before the last resume. With 12.5 accumulated and a
// resume 3200 ms ago the result is 12.5 + 3.2 = 15.7. A frozen or paused take stays at
// `accumulated`, and one whose audio hasn't begun gives 0.
double AppModel::takeElapsed(const Take& take) const {
    if (take.frozen) return take.accumulated;
    if (!take.audioStarted) return 0;
    if (!take.resumedAt) return take.accumulated;
    return take.accumulated + static_cast<double>(take.resumedAt->msecsTo(clock_->wallNow())) / 1000.0;
}

void AppModel::playRecordSound(bool start, int count) { RecordSoundPlayer::shared().play(start, count); }

void AppModel::startRecording(bool withSong, UsageHow how) {
    if (take_) return;
    // The microphone needs no permission here, so an input-only take starts without asking.
    const bool micOn = inputs_->micOn();
    const bool inputOnly = micOn && !inputs_->macSoundOn() && !withSong;
    const std::optional<InputPair> pair = micOn ? inputs_->takeInputPair() : std::nullopt;
    // Played only with the microphone off, where it can't be picked up through the air.
    if (!micOn) playRecordSound(true, static_cast<int>(filteredRecordings().size()));
    toasts_->closeNote();
    commitRename();
    closePopup();
    playback_->stop();

    // A chosen application that plays nothing now makes this take record everything; the choice
    // itself stays for the next take.
    CaptureTarget target = CaptureTarget::allMacAudio();
    SourceChoice takeSource = inputs_->source();
    if (inputOnly) {
        target = CaptureTarget::inputOnly();
    } else if (const auto* chosen = std::get_if<SourceChoice::App>(&inputs_->source().value)) {
        if (const auto found = SourceCatalog::app(chosen->bundleID))
            target = CaptureTarget::app(found->bundleID, found->name, found->processes);
        else
            takeSource = SourceChoice::allMacAudio();
    }

    Take take;
    take.id = QUuid::createUuid();
    take.how = how;
    take.startedAt = clock_->wallNow();
    take.source = takeSource;
    take.micUsed = micOn;
    if (const auto mic = inputs_->activeMic()) take.micDeviceName = mic->name;
    take.inputOnly = inputOnly;
    take.inputPair = pair;
    // Set now, but takeElapsed() doesn't count from it until audioStarted is true.
    take.resumedAt = clock_->wallNow();
    take.withSong = withSong;

    if (UsageCounts* counts = UsageCounts::shared())
        counts->record(QStringLiteral("recording_started"), {{QStringLiteral("how"), usageHowWord(how)}});
    liveLevels_->setValues({});
    requestScrollToTop();
    // From here on take_ is set, so a second call returns at its first line.
    setTake(take);
    countRecordingStart();
    inputs_->setCaptureTarget(target);
    setOthersPlayedDuringTake(false);
    startOthersPlayingCheck(target, take.id);
    Q_EMIT announcement(QStringLiteral("Recording"));
    // Tests the take's own source, so a take that fell back to all audio polls no titles even if
    // the music player is still the chosen source.
    if (!withSong && isSpotify(take.source)) startTitlePoll(take.id);
    const QString url = takeFileURL(take.id);
    startNoAudioWatchdog(take.id);
    beginCapture(take, target, url);
}

void AppModel::tryWithSong() {
    if (take_) return;
    SongPlayer* song = songPlayer_.get();
    // start() runs off the model's thread. Exceptions are turned into text there, and an empty
    // string means success.
    QtConcurrent::run(QThreadPool::globalInstance(), [song]() -> QString {
        try {
            song->start();
            return {};
        } catch (const CaptureError& error) {
            return error.description();
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    }).then(this, [this, model = QPointer<AppModel>(this)](const QString& failure) {
        // Runs on the thread of the model, which was passed to then() as context.
        if (!model) return;
        if (!failure.isEmpty()) {
            stopSongOffMainThread();
            presentError(QStringLiteral("Couldn't play the song"), failure);
            return;
        }
        startRecording(true, UsageHow::window);
        // startRecording() does nothing if another take began while the song was starting. That
        // take has no song, so the song is stopped again.
        if (!take_ || !take_->withSong) stopSongOffMainThread();
    });
}

void AppModel::stopSongOffMainThread() {
    SongPlayer* song = songPlayer_.get();
    takeRuns_->async([song] { song->stop(); });
}

// Does nothing without a take or while one is already finishing, and `then` isn't called in that
// case.
void AppModel::stopAndKeep(std::function<void()> then) {
    if (!take_ || isFinishingTake_) return;
    setIsFinishingTake(true);
    if (!take_->micUsed) playRecordSound(false, static_cast<int>(filteredRecordings().size()));
    cancelTask(liveTask);
    liveReader.reset();
    // The take and its target are copied now, because finishTake() runs from the event loop after
    // this method has returned, when both may have changed.
    const Take stopCopy = *take_;
    const CaptureTarget target = inputs_->captureTarget();
    // Queued, as a task would be: whoever stopped the take returns first.
    QMetaObject::invokeMethod(
        this, [this, then = std::move(then), target, stopCopy]() mutable { finishTake(std::move(then), target, stopCopy); },
        Qt::QueuedConnection);
}

}  // namespace kiv
