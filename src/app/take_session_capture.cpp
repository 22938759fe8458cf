/*
 * Starts the recorder on the take queue and brings its outcome and reports back to the take they
 * belong to. beginCapture binds the callbacks to the take's id and settles a TakeStart with true
 * or false, which is what finishTake waits for before it stops the recorder. The first audio
 * starts the elapsed time and, in a song take, a poll that stops the take at a fixed length.
 * Reports whose id is no longer current are dropped.
 */
#include "app/take_session.h"

#include "app/app_model.h"
#include "app/take_thread.h"
#include "audio/audio_didnt_start_error.h"
#include "audio/recorder.h"
#include "audio/song_player.h"
#include "audio/take_stopped_error.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/failure_step.h"
#include "diagnostics/usage/usage_counts.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_output_queries.h"

#include <QPointer>
#include <QtConcurrent>

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr double songTakeSeconds = 16.15;
constexpr auto songEndPoll = 50ms;
const QString couldntStart = QStringLiteral("Couldn't start recording");

// The pointer must not be null, since rethrowing a null one is undefined; beginCapture calls this
// only when an error is set.
QString errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& captureError) {
        return captureError.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

void TakeSession::beginCapture(const AppTake& take, const CaptureTarget& target, const QString& url) {
    const QUuid id = take.id;
    // In an input-only take the input is the target itself, so it isn't requested again as an
    // added microphone. Its name is filled in by a separate branch once the recorder has started.
    const bool micWanted = take.micUsed && !target.isInputOnly();
    std::optional<QString> deviceUID = model_.inputs().micDeviceID();
    if (const auto mic = model_.inputs().activeMic()) deviceUID = mic->id;
    // The song may have ended since the take was requested; the recorder then gets no song,
    // although take.withSong stays true.
    SongPlayer* song = take.withSong && songPlayer_->isPlaying() ? songPlayer_.get() : nullptr;
    const QPointer<TakeSession> self(this);
    Recorder::Callbacks callbacks{
        [self, id](const QString& reason) {
            if (self) self->recorderStopped(id, reason);
        },
        [self, id] {
            if (self) self->takeAudioStarted(id);
        },
        [self, id](double level) {
            if (self) self->takeLevelArrived(id, level);
        }};

    auto start = std::make_shared<TakeStart>();
    // Set before the run is queued, so that a stop pressed during the start has something to wait
    // for. The continuation keeps its own pointer and settles this start even if a later take has
    // replaced startTask_.
    startTask_ = start;
    Recorder* recorder = recorder_.get();
    const std::optional<InputPair> pair = take.inputPair;
    runOnTakeThread<std::optional<QString>>(
        *takeRuns_, this,
        [=] { return recorder->start(url, target, micWanted, deviceUID, pair, song, callbacks); },
        [this, id, micWanted, target, start](TakeOutcome<std::optional<QString>> outcome) {
            if (!outcome.error) {
                if (isCurrent(id) && micWanted)
                    updateCurrent([&](AppTake& running) {
                        // The recorder returns the name of the microphone it opened, or none.
                        // Without one the take counts as having no microphone, which changes the
                        // stop sound and lets judgeSilence go on to its verdict on audio access.
                        running.micUsed = outcome.value.has_value();
                        running.micDeviceName = outcome.value;
                    });
                if (isCurrent(id) && target.isInputOnly() && outcome.value)
                    updateCurrent([&](AppTake& running) { running.micDeviceName = outcome.value; });
                // A pause pressed while the recorder was starting reaches the mixer now.
                if (isCurrent(id) && current_->isPaused())
                    if (Mixer* mixer = recorder_->mixer()) mixer->setPaused(true);
                if (const auto* app = target.asApp()) startSourceRefresh(id, app->bundleID);
                startLiveReadings(id);
                // Settled after the pause has been passed on, because a waiting finishTake may go
                // on to stop the recorder from here.
                start->settle(true);
                return;
            }
            if (isCurrent(id)) {
                if (current_->withSong) {
                    cancelTask(songEndTask_);
                    stopSongOffMainThread();
                }
                // Cleared before settling, so a stop waiting on this start finds no current take
                // and falls back on its own copy; finishUnstarted then lowers the finishing flag.
                setCurrent(std::nullopt);
                start->settle(false);
                const FailureStep step = failureStep(outcome.error);
                countRecordingFailure(step.category, step.status);
                model_.presentError(couldntStart, errorDescription(outcome.error));
                return;
            }
            // The user let go of this take while it was starting: nothing to tell them.
            start->settle(false);
        });
}

void TakeSession::countRecordingFailure(const QString& step, std::optional<std::int32_t> status) {
    // The sound server is asked on a pool thread so that the main thread doesn't wait for its
    // answer; the failure is counted once that is in.
    QtConcurrent::run(QThreadPool::globalInstance(), [] {
        return QString::fromStdString(PulseOutputQueries::defaultOutputTransport(PulseConnection::shared()));
    })
        .then(this, [step, status](const QString& output) {
            if (UsageCounts* counts = UsageCounts::shared()) counts->recordRecordingFailed(step, status, output);
        });
}

void TakeSession::recorderStopped(const QUuid& takeID, const QString& reason) {
    // While the take is finishing, a stop of the recorder is expected and isn't reported as an
    // error.
    if (!isCurrent(takeID) || isFinishingTake_) return;
    // What was recorded is kept first and the message follows. The pointer is guarded because
    // finishTake runs `then` even when the session is gone.
    stopAndKeep([session = QPointer<TakeSession>(this), reason] {
        if (session)
            session->model_.presentError(QStringLiteral("Recording stopped"), TakeStoppedError(reason).description());
    });
}

void TakeSession::takeAudioStarted(const QUuid& takeID) {
    if (!isCurrent(takeID) || current_->audioStarted) return;
    updateCurrent([&](AppTake& take) {
        take.audioStarted = true;
        // A take paused before its first audio has no resumedAt and must stay without one, or its
        // time would run during the pause.
        if (take.resumedAt) take.resumedAt = clock_.wallNow();
    });
    if (current_->withSong) startSongEndWatch(takeID);
}

void TakeSession::takeLevelArrived(const QUuid& takeID, double level) {
    if (!isCurrent(takeID) || current_->isPaused()) return;
    model_.liveLevels()->append(level);
}

void TakeSession::startSongEndWatch(const QUuid& takeID) {
    songPlayer_->clock().running = true;
    cancelTask(songEndTask_);
    songEndTask_ = ModelTask();
    watchSongTakeEnd(*songEndTask_, takeID);
}

void TakeSession::watchSongTakeEnd(ModelTask task, const QUuid& takeID) {
    if (task.isCancelled() || !isCurrent(takeID)) return;
    // elapsed leaves pauses out, so a paused song take lasts longer by the clock. With a 50 ms
    // poll the stop comes slightly late: 16.12 s goes round again, 16.17 s stops.
    if (current_->audioStarted && elapsed(*current_) >= songTakeSeconds) {
        stopAndKeep({});
        return;
    }
    // The same task is handed from round to round, so cancelling songEndTask_ ends the loop at its
    // next check.
    task.sleepThen(clock_, songEndPoll, this, [this, task, takeID] { watchSongTakeEnd(task, takeID); });
}

}  // namespace kiv
