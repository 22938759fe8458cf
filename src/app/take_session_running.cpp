/*
 * Looks after a take while it is being recorded: pausing, discarding, the timeout for missing
 * audio, and the loops that look for a song title, refresh the captured processes and read tempo
 * and key. Each loop arms its next pass itself and carries the take's ID, so it ends once that
 * take is no longer the current one. Slow work runs in the global thread pool and comes back
 * through a continuation on this object, which checks the take again before it touches current_.
 * The recorder's discard goes through the take queue instead, so that it keeps its place after the
 * start.
 */
#include "app/take_session.h"

#include "analysis/live_audio.h"
#include "analysis/live_reading.h"
#include "app/app_model.h"
#include "app/low_priority.h"
#include "app/take_thread.h"
#include "audio/audio_didnt_start_error.h"
#include "audio/capture_access_probe.h"
#include "audio/mixer.h"
#include "audio/recorder.h"
#include "audio/song_player.h"
#include "audio/source_catalog.h"
#include "diagnostics/usage/usage_counts.h"
#include "library/serial_queue.h"
#include "platform/core/log_category.h"
#include "platform/desktop/now_playing.h"

#include <QPointer>
#include <QtConcurrent>

#include <chrono>
#include <cmath>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto noAudioWait = 10s;
constexpr auto titlePoll = 2s;
constexpr auto liveReadingPeriod = 1s;
constexpr auto sourceRefreshPeriod = 1s;
// With less sound than this no reading is made: at 3.9 s the loop waits for another pass.
constexpr double tempoSoundSeconds = 4;

// Rounds to the nearest second and never goes below 0: 2.5 gives 3, -0.7 gives 0.
std::int64_t roundedSeconds(double seconds) { return std::max<std::int64_t>(0, std::llround(seconds)); }

}  // namespace

// The elapsed time is kept as accumulated seconds plus the stretch since resumedAt, which is empty
// during a pause. Resuming only sets resumedAt; pausing closes the stretch.
void TakeSession::togglePause() {
    if (!current_ || isFinishingTake_) return;
    updateCurrent([&](AppTake& take) {
        if (!take.resumedAt) {
            take.resumedAt = clock_.wallNow();
            return;
        }
        // With 12.0 s accumulated and resumedAt 3500 ms ago, accumulated becomes 15.5. Before
        // audio has started the stretch is dropped, so the wait for sound does not count.
        if (take.audioStarted) take.accumulated += static_cast<double>(take.resumedAt->msecsTo(clock_.wallNow())) / 1000.0;
        take.resumedAt.reset();
    });
    const bool paused = current_->isPaused();
    // Before the start has settled the mixer may still be the last take's; the start applies the pause.
    if (startTask_ && startTask_->result() == true)
        if (Mixer* mixer = recorder_->mixer()) mixer->setPaused(paused);
    if (current_->withSong) songPlayer_->clock().running = !paused;
}

// The order matters: the elapsed time is read while current_ still holds the take, and the live
// readings are cancelled before it is emptied. Once the finishing has begun this does nothing.
void TakeSession::discardTake(bool count) {
    if (!current_ || isFinishingTake_) return;
    if (current_->withSong) {
        cancelTask(songEndTask_);
        stopSongOffMainThread();
    }
    if (count)
        if (UsageCounts* counts = UsageCounts::shared())
            counts->record(QStringLiteral("recording_discarded"),
                           {{QStringLiteral("secs"), roundedSeconds(elapsed(*current_))}});
    if (liveTask_) liveTask_->cancel();
    // A reading still running in the pool holds its own reference to the reader, so this does not
    // destroy it in mid-read; its continuation then finds the take gone and drops the result.
    liveReader_.reset();
    setCurrent(std::nullopt);
    countRecordingStop();
    // The recorder lets go of the take once its start has settled: the take queue runs the discard
    // after the start, and discarding a take that never started does nothing.
    Recorder* recorder = recorder_.get();
    // The lambda holds a raw pointer, so the recorder has to live until the queue has run it.
    takeRuns_->async([recorder] { recorder->discard(); });
}

// The timer needs no cancelling: it does nothing when the take has changed, has had audio or is
// finishing.
void TakeSession::startNoAudioWatchdog(const QUuid& takeID) {
    after(noAudioWait, [this, takeID] {
        if (!isCurrent(takeID) || current_->audioStarted || isFinishingTake_) return;
        consoleLine(QStringLiteral("no audio %1 s after Record: the take is discarded")
                        .arg(std::chrono::duration_cast<std::chrono::seconds>(noAudioWait).count()));
        // False keeps this from being counted as a discard as well; it is counted as a failure
        // below.
        discardTake(false);
        countRecordingFailure(QStringLiteral("no_audio"), std::nullopt);
        model_.presentError(QStringLiteral("Couldn't start recording"), AudioDidntStartError::description());
    });
}

void TakeSession::startOthersPlayingCheck(const CaptureTarget& target, const QUuid& takeID) {
    QtConcurrent::run(QThreadPool::globalInstance(), [target] { return isTargetPlaying(target); })
        .then(this, [this, self = QPointer<TakeSession>(this), takeID](bool playing) {
            if (!self || !isCurrent(takeID)) return;
            // Combined with the old value, so a late "not playing" cannot clear what a source
            // refresh has found.
            setOthersPlayedDuringTake(othersPlayedDuringTake_ || playing);
        });
}

// The wait begins when an empty answer arrives, so requests do not overlap. The first title ends
// the poll.
void TakeSession::startTitlePoll(const QUuid& takeID) {
    NowPlaying::title().then(this, [this, self = QPointer<TakeSession>(this), takeID](std::optional<QString> title) {
        if (!self || !isCurrent(takeID)) return;
        if (!title) {
            after(titlePoll, [this, takeID] {
                if (isCurrent(takeID)) startTitlePoll(takeID);
            });
            return;
        }
        updateCurrent([&](AppTake& take) { take.songTitle = title; });
    });
}

void TakeSession::startSourceRefresh(const QUuid& takeID, const QString& bundleID) {
    after(sourceRefreshPeriod, [this, takeID, bundleID] {
        if (!isCurrent(takeID) || isFinishingTake_) return;
        // The catalogue asks the sound server: off the main thread, and one pass at a time.
        QtConcurrent::run(QThreadPool::globalInstance(), [bundleID] { return SourceCatalog::app(bundleID); })
            .then(this, [this, self = QPointer<TakeSession>(this), takeID, bundleID](std::optional<SourceCatalog::App> app) {
                // Checked again, since the take may have ended while the pool was working.
                if (!self || !isCurrent(takeID) || isFinishingTake_) return;
                // An app the catalogue does not find leaves the process list as it was, and the
                // loop goes on.
                if (app) {
                    if (SystemAudioSource* source = recorder_->source()) source->updateProcesses(app->processes);
                    setOthersPlayedDuringTake(othersPlayedDuringTake_ || app->isPlaying);
                }
                startSourceRefresh(takeID, bundleID);
            });
    });
}

void TakeSession::startLiveReadings(const QUuid& takeID) {
    cancelTask(liveTask_);
    liveTask_ = ModelTask();
    liveReader_ = std::make_shared<LiveReader>();
    nextLiveReading(*liveTask_, takeID, 0);
}

// lastSoundSeconds is the amount of sound at the last reading and is handed on unchanged when a
// pass is skipped. After a reading at 6.0 s, a pass that still sees 6.0 waits and one that sees
// 7.0 reads.
void TakeSession::nextLiveReading(ModelTask task, const QUuid& takeID, double lastSoundSeconds) {
    task.sleepThen(clock_, liveReadingPeriod, this, [this, task, takeID, lastSoundSeconds] {
        if (!isCurrent(takeID)) return;
        Mixer* mixer = recorder_->mixer();
        if (current_->isPaused() || !mixer) {
            nextLiveReading(task, takeID, lastSoundSeconds);
            return;
        }
        const std::shared_ptr<LiveAudio> live = mixer->live();
        const double soundSeconds = live->soundSeconds();
        // Negated as a whole, so that a NaN amount waits too.
        if (!(soundSeconds > lastSoundSeconds && soundSeconds >= tempoSoundSeconds)) {
            nextLiveReading(task, takeID, lastSoundSeconds);
            return;
        }
        readLive(task, takeID, live, soundSeconds);
    });
}

// The next pass is armed only after this result has been applied, so two passes of one chain never
// use the reader at once.
void TakeSession::readLive(ModelTask task, const QUuid& takeID, std::shared_ptr<LiveAudio> live, double soundSeconds) {
    QtConcurrent::run(QThreadPool::globalInstance(), [live, soundSeconds, reader = liveReader_] {
        const LowPriority lowered;
        return reader->read(live, soundSeconds);
    }).then(this, [this, self = QPointer<TakeSession>(this), task, takeID, soundSeconds](const LiveReading& reading) {
        if (!self || task.isCancelled() || !isCurrent(takeID)) return;
        LiveTempo tempo = current_->live;
        tempo.update(reading.tempo);
        announceTempo(tempo, takeID);
        // The take is checked again because announceTempo emits a signal, and a receiver may have
        // ended the take.
        if (reading.key && isCurrent(takeID)) {
            LiveKey key = current_->liveKey;
            key.update(*reading.key, soundSeconds);
            announceKey(key, takeID);
        }
        nextLiveReading(task, takeID, soundSeconds);
    });
}

// Any change is stored, but only a BPM that is present and differs from the old one is announced:
// 120 to 121 is, 120 to none is not.
void TakeSession::announceTempo(const LiveTempo& live, const QUuid& takeID) {
    if (!isCurrent(takeID) || live == current_->live) return;
    const LiveTempo old = current_->live;
    updateCurrent([&](AppTake& take) {
        take.live = live;
        // Set once: later tempo changes keep the time of the first one found.
        if (live.bpm && !take.tempoFoundAt) take.tempoFoundAt = elapsed(take);
    });
    if (!live.bpm || old.bpm == live.bpm) return;
    Q_EMIT model_.announcement(QStringLiteral("Tempo ") + QString::number(*live.bpm) + QStringLiteral(" BPM"));
}

// Follows the same rule as the tempo. A key that is lost and found again is announced again,
// because the old state then has none.
void TakeSession::announceKey(const LiveKey& liveKey, const QUuid& takeID) {
    if (!isCurrent(takeID) || liveKey == current_->liveKey) return;
    const LiveKey old = current_->liveKey;
    updateCurrent([&](AppTake& take) { take.liveKey = liveKey; });
    if (!liveKey.key || old.key == liveKey.key) return;
    Q_EMIT model_.announcement(QStringLiteral("Key ") + *liveKey.key);
}

}  // namespace kiv
