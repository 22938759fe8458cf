/*
 * Carries one take from the start of the recorder to its end. The recorder is started on the take
 * thread, and its outcome comes back to the model, which fills in the microphone details or clears
 * the take and shows an error. While it runs, the recorder's callbacks report the first audio, the
 * levels and an unexpected stop. Those reports carry the take's id and are dropped once another
 * take, or none, is current. For a take with a song, the first audio also starts a repeating check
 * that ends the take at a fixed elapsed time.
 */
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

// Rethrowing is the way to get the concrete type back from an exception_ptr. The pointer must not
// be null, so call this only with an error that is set.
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

void AppModel::beginCapture(const Take& take, const CaptureTarget& target, const QString& url) {
    const QUuid id = take.id;
    const bool micWanted = take.micUsed && !target.isInputOnly();
    std::optional<QString> deviceUID = inputs_->micDeviceID();
    // The id of an active microphone takes precedence over the stored device id.
    if (const auto mic = inputs_->activeMic()) deviceUID = mic->id;
    SongPlayer* song = take.withSong && songPlayer_->isPlaying() ? songPlayer_.get() : nullptr;
    // The QPointer turns null when the model is destroyed, so a callback that comes later does
    // nothing.
    const QPointer<AppModel> model(this);
    Recorder::Callbacks callbacks{
        [model, id](const QString& reason) {
            if (model) model->recorderStopped(id, reason);
        },
        [model, id] {
            if (model) model->takeAudioStarted(id);
        },
        [model, id](double level) {
            if (model) model->takeLevelArrived(id, level);
        }};

    // The outcome handler settles this on each of its ways out: true once the recorder runs, false
    // after a failure, even if the take is no longer current.
    auto start = std::make_shared<TakeStart>();
    startTask = start;
    Recorder* recorder = recorder_.get();
    const std::optional<InputPair> pair = take.inputPair;
    runOnTakeThread<std::optional<QString>>(
        *takeRuns_, this,
        [=] { return recorder->start(url, target, micWanted, deviceUID, pair, song, callbacks); },
        [this, id, micWanted, target, start](TakeOutcome<std::optional<QString>> outcome) {
            if (!outcome.error) {
                if (isCurrentTake(id) && micWanted)
                    updateTake([&](Take& running) {
                        // A take that asked for a microphone but got no device name back is marked
                        // as not using one.
                        running.micUsed = outcome.value.has_value();
                        running.micDeviceName = outcome.value;
                    });
                if (isCurrentTake(id) && target.isInputOnly() && outcome.value)
                    updateTake([&](Take& running) { running.micDeviceName = outcome.value; });
                // A pause pressed while the recorder was starting reaches the mixer now.
                if (isCurrentTake(id) && take_->isPaused())
                    if (Mixer* mixer = recorder_->mixer()) mixer->setPaused(true);
                if (const auto* app = target.asApp()) startSourceRefresh(id, app->bundleID);
                startLiveReadings(id);
                start->settle(true);
                return;
            }
            if (isCurrentTake(id)) {
                if (take_->withSong) {
                    cancelTask(songEndTask);
                    stopSongOffMainThread();
                }
                // The take is cleared before the start settles as false, so by then it is no
                // longer current.
                setTake(std::nullopt);
                start->settle(false);
                const FailureStep step = failureStep(outcome.error);
                countRecordingFailure(step.category, step.status);
                presentError(couldntStart, errorDescription(outcome.error));
                return;
            }
            // The user let go of this take while it was starting: nothing to tell them.
            start->settle(false);
        });
}

void AppModel::countRecordingFailure(const QString& step, std::optional<std::int32_t> status) {
    // The output query runs on a pool thread, and the continuation returns to the model's thread
    // to do the counting.
    QtConcurrent::run(QThreadPool::globalInstance(), [] {
        return QString::fromStdString(PulseOutputQueries::defaultOutputTransport(PulseConnection::shared()));
    })
        .then(this, [step, status](const QString& output) {
            if (UsageCounts* counts = UsageCounts::shared()) counts->recordRecordingFailed(step, status, output);
        });
}

void AppModel::recorderStopped(const QUuid& takeID, const QString& reason) {
    // A stop reported while the take is already being finished must not finish it a second time.
    if (!isCurrentTake(takeID) || isFinishingTake_) return;
    stopAndKeep([model = QPointer<AppModel>(this), reason] {
        if (model)
            model->presentError(QStringLiteral("Recording stopped"), TakeStoppedError(reason).description());
    });
}

void AppModel::takeAudioStarted(const QUuid& takeID) {
    if (!isCurrentTake(takeID) || take_->audioStarted) return;
    updateTake([&](Take& take) {
        take.audioStarted = true;
        // The clock restarts at the first audio, so the time the recorder took to start doesn't
        // count. A paused take has no resumedAt and must keep it empty, or it would stop being
        // paused.
        if (take.resumedAt) take.resumedAt = clock_->wallNow();
    });
    if (take_->withSong) startSongEndWatch(takeID);
}

void AppModel::takeLevelArrived(const QUuid& takeID, double level) {
    if (!isCurrentTake(takeID) || take_->isPaused()) return;
    liveLevels_->append(level);
}

void AppModel::startSongEndWatch(const QUuid& takeID) {
    songPlayer_->clock().running = true;
    // The earlier watch is cancelled first, so that two don't run for the same slot.
    cancelTask(songEndTask);
    songEndTask = ModelTask();
    watchSongTakeEnd(*songEndTask, takeID);
}

void AppModel::watchSongTakeEnd(ModelTask task, const QUuid& takeID) {
    if (task.isCancelled() || !isCurrentTake(takeID)) return;
    // The check repeats every 50 ms, so the end is noticed slightly late: at 16.14 s it waits once
    // more and stops the take at about 16.19 s.
    if (take_->audioStarted && takeElapsed(*take_) >= songTakeSeconds) {
        stopAndKeep({});
        return;
    }
    task.sleepThen(*clock_, songEndPoll, this, [this, task, takeID] { watchSongTakeEnd(task, takeID); });
}

}  // namespace kiv
