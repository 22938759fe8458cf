/*
 * Turns a stopped take into a clip in the library, or clears it when it never started or the
 * recorder returned nothing. finishTake checks whether the target is playing, waits for the start
 * to settle and has the recorder stopped on the take queue; the file is then scanned on a pool
 * thread, and keepTake inserts the clip back on the main thread. isFinishingTake_ stays raised
 * until the take is cleared, which keeps a second stop out. finishBeforeQuit uses the same path,
 * with a deadline.
 */
#include "app/take_session.h"

#include "analysis/analyzer.h"
#include "app/app_model.h"
#include "app/take_thread.h"
#include "audio/capture_access_probe.h"
#include "audio/recorder.h"
#include "audio/song_player.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/usage/usage_counts.h"
#include "library/library_folders.h"
#include "library/peaks_file.h"
#include "library/serial_queue.h"
#include "library/time_text.h"
#include "platform/core/log_category.h"

#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto quitWait = 20s;
const QString songTitle = QStringLiteral("Ivo Marlen - Salt and Glass");

// The scan of a finished take file, with its peaks file written beside the library.
struct TakeScan {
    // Empty when the analysis failed; peaksWritten can be true only when this is set.
    std::optional<Analyzer::Analysis> scan;
    bool peaksWritten = false;
};

TakeScan scanTakeFile(const QString& url, const QString& peaksPath) {
    TakeScan result;
    try {
        // A failed analysis doesn't lose the take: the clip is still kept, with its length taken
        // from the mixer's frames.
        result.scan = Analyzer::analyze(url);
    } catch (const std::exception&) {
        return result;
    }
    try {
        writePeaks(peaksPath, result.scan->peaks);
        // Reached only if the write succeeded. After a CaptureError the scan is still returned,
        // and the clip simply names no peaks file.
        result.peaksWritten = true;
    } catch (const CaptureError& error) {
        consoleLine(QStringLiteral("couldn't write peaks: %1").arg(error.description()));
    }
    return result;
}

std::optional<float> largestPeak(const std::vector<float>& peaks) {
    // max_element returns the end iterator for an empty range, which must not be dereferenced.
    if (peaks.empty()) return std::nullopt;
    return *std::max_element(peaks.begin(), peaks.end());
}

QString sourceWord(const AppTake& take) {
    if (take.inputOnly) return QStringLiteral("input");
    return std::holds_alternative<SourceChoice::App>(take.source.value) ? QStringLiteral("app") : QStringLiteral("all");
}

// The new clip's record, before it has a title.
Recording keptRecording(const AppTake& take, const Mixer::Result& mix, const std::optional<Analyzer::Analysis>& scan,
                        bool peaksWritten, bool autoTrim) {
    const QString name = take.id.toString(QUuid::WithoutBraces).toUpper();
    Recording clip;
    clip.id = take.id;
    clip.createdAt = take.startedAt;
    // Without a scan, 705600 frames at 44100 per second give 16 s; a sample rate of 0 gives 0
    // instead of a division by zero.
    clip.duration = scan ? scan->duration : (mix.sampleRate > 0 ? static_cast<double>(mix.frames) / mix.sampleRate : 0);
    const auto* app = std::get_if<SourceChoice::App>(&take.source.value);
    if (take.inputOnly)
        clip.sourceName = take.micDeviceName.value_or(QStringLiteral("Mic"));
    else
        clip.sourceName = app ? app->name : QStringLiteral("Mac audio");
    if (app && !take.inputOnly) clip.sourceBundleID = app->bundleID;
    // An input-only take has micUsed set, but its device already appears as the clip's source, so
    // the clip doesn't list it again as an added microphone.
    clip.micUsed = take.micUsed && !take.inputOnly;
    if (clip.micUsed) clip.micName = take.micDeviceName;
    clip.inputOnly = take.inputOnly;
    if (scan) {
        clip.silenceStart = scan->silence.start;
        clip.silenceEnd = scan->silence.end;
    }
    // The song's own bounds win over automatic trimming. They are stored as fractions of the file:
    // frames 40000 to 760000 of 800000 give 0.05 and 0.95.
    if (take.withSong && mix.songFrames && mix.frames > 0) {
        clip.inF = static_cast<double>(mix.songFrames->first) / static_cast<double>(mix.frames);
        clip.outF = static_cast<double>(mix.songFrames->second) / static_cast<double>(mix.frames);
    } else if (autoTrim) {
        clip.inF = clip.silenceStart;
        // silenceEnd is measured back from the end of the file, so 0.05 of closing silence puts
        // the out point at 0.95.
        clip.outF = 1 - clip.silenceEnd;
    }
    clip.masterFile = name + QStringLiteral(".caf");
    if (peaksWritten) clip.peaksFile = name + QStringLiteral(".peaks");
    if (scan) clip.masterPeak = largestPeak(scan->peaks);
    return clip;
}


}  // namespace

void TakeSession::finishTake(std::function<void()> then, const CaptureTarget& target, const AppTake& stopCopy) {
    QtConcurrent::run(QThreadPool::globalInstance(), [target] { return isTargetPlaying(target); })
        .then(this, [this, self = QPointer<TakeSession>(this), then, target, stopCopy](bool playing) mutable {
            if (!self) {
                if (then) then();
                return;
            }
            // Keeps a true found earlier in the take, even if the target has gone quiet by the
            // time of the stop.
            setOthersPlayedDuringTake(othersPlayedDuringTake_ || playing);
            const std::shared_ptr<TakeStart> start = startTask_;
            if (!start) {
                finishUnstarted(std::move(then), stopCopy);
                return;
            }
            // A stop can be pressed while the recorder is still starting; stopping it before the
            // start has settled would leave the outcome of that start unknown.
            start->whenSettled([this, then = std::move(then), stopCopy](bool started) mutable {
                if (!started) {
                    finishUnstarted(std::move(then), isCurrent(stopCopy.id) ? *current_ : stopCopy);
                    return;
                }
                stopRecorderAndKeep(std::move(then));
            });
        });
}

void TakeSession::finishUnstarted(std::function<void()> then, const AppTake& take) {
    // Read before setCurrent, because `take` can refer to the current take itself, which clearing
    // destroys.
    if (take.withSong) {
        cancelTask(songEndTask_);
        stopSongOffMainThread();
    }
    setCurrent(std::nullopt);
    setIsFinishingTake(false);
    // Runs after both the take and the flag are cleared, so the callback finds the session ready
    // for a new take.
    if (then) then();
}

void TakeSession::stopRecorderAndKeep(std::function<void()> then) {
    Recorder* recorder = recorder_.get();
    runOnTakeThread<std::optional<Mixer::Result>>(
        *takeRuns_, this, [recorder] { return recorder->stop(); },
        [this, then = std::move(then)](TakeOutcome<std::optional<Mixer::Result>> outcome) mutable {
            if (!current_) {  // cannot happen while finishing; nothing to keep
                setIsFinishingTake(false);
                if (then) then();
                return;
            }
            // Taken now and not at the stop, so it includes changes made to the take since then,
            // such as the microphone the recorder reported.
            const AppTake take = *current_;
            if (take.withSong) {
                cancelTask(songEndTask_);
                stopSongOffMainThread();
            }
            // A recorder error or an empty result leaves nothing to keep, so the take ends the way
            // an unstarted one does.
            if (outcome.error || !outcome.value) {
                finishUnstarted(std::move(then), take);
                return;
            }
            const Mixer::Result mix = *outcome.value;
            const QString name = take.id.toString(QUuid::WithoutBraces).toUpper();
            const QString peaksPath = peaksFolder() + u'/' + name + QStringLiteral(".peaks");
            // Scanned on the pool, so that a long file doesn't hold up the take queue.
            QtConcurrent::run(QThreadPool::globalInstance(), [url = takeFileURL(take.id), peaksPath] {
                return scanTakeFile(url, peaksPath);
            }).then(this, [this, self = QPointer<TakeSession>(this), then = std::move(then), take, mix](const TakeScan& scan) {
                if (!self) {
                    if (then) then();
                    return;
                }
                const Recording clip = keptRecording(take, mix, scan.scan, scan.peaksWritten, model_.autoTrim());
                keepTake(take, clip, scan.scan ? std::optional(scan.scan->peaks) : std::nullopt, scan.peaksWritten);
                if (then) then();
            });
        });
}



void TakeSession::keepTake(const AppTake& take, Recording clip, const std::optional<std::vector<float>>& peaks,
                        bool peaksWritten) {
    // Cached only when the peaks file was written too, so that the cache and the clip's peaksFile
    // agree.
    if (peaks && peaksWritten) model_.peaksCache[take.id] = *peaks;
    // value_or evaluates its argument first, so nextClipTitle is called even when the take already
    // has a song title.
    clip.title = take.withSong ? songTitle : take.songTitle.value_or(model_.nextClipTitle());
    setCurrent(std::nullopt);
    setIsFinishingTake(false);
    countRecordingStop();
    model_.insertNewRecording(clip);
    if (UsageCounts* counts = UsageCounts::shared())
        counts->record(QStringLiteral("recording_done"),
                       {{QStringLiteral("secs"), std::max<std::int64_t>(0, std::llround(clip.duration))},
                        {QStringLiteral("source"), sourceWord(take)},
                        {QStringLiteral("mic"), take.micUsed},
                        {QStringLiteral("song"), take.withSong},
                        {QStringLiteral("how"), usageHowWord(take.how)}});
    // Queued by id, so the clip has to be in the library before this.
    model_.enqueueAnalysis({clip.id});
    // Announces the length between the in and out points: a 20 s clip kept from 0.1 to 0.9 is
    // announced as 16 s.
    Q_EMIT model_.announcement(QStringLiteral("Kept ") + clip.title + QStringLiteral(", ") +
                        minutesSecondsTenths(clip.duration * (clip.outF - clip.inF)));
    // Without a scan there are no peaks to judge, so an unreadable file isn't taken for a silent
    // one.
    if (peaks) judgeSilence(take, largestPeak(*peaks));
}

void TakeSession::judgeSilence(const AppTake& take, std::optional<float> peak) {
    // Only a peak of exactly 0, or no peaks at all, counts as silent; a very quiet take doesn't.
    const bool silent = !peak || *peak == 0;
    UsageCounts* counts = UsageCounts::shared();
    if (take.inputOnly && silent && counts)
        counts->record(QStringLiteral("recording_failed"), {{QStringLiteral("why"), QStringLiteral("silent")}});
    // A microphone's signal says nothing about access to the computer's sound. Input-only takes
    // leave here too, which is why their silence is counted above.
    if (take.micUsed) return;
    if (!silent) {
        model_.inputs().setAudioAccessOff(false);
        return;
    }
    if (counts)
        counts->record(QStringLiteral("recording_failed"),
                       {{QStringLiteral("why"),
                         othersPlayedDuringTake_ ? QStringLiteral("permission") : QStringLiteral("silent")}});
    // Silence while the target was playing points to blocked access; silence with nothing playing
    // proves nothing and leaves the setting as it was. A later take with sound, recorded without a
    // microphone, clears it again.
    if (othersPlayedDuringTake_) model_.inputs().setAudioAccessOff(true);
}

void TakeSession::finishBeforeQuit(std::function<void()> done) {
    if (!current_) {
        done();
        return;
    }
    // The finishing is only queued here, so the take can't be cleared before the connection below
    // is in place.
    if (!isFinishingTake_) stopAndKeep({});
    // Whichever comes first: the take gone, or the deadline.
    auto finished = std::make_shared<std::optional<std::function<void()>>>(std::move(done));
    // Held by pointer because `finish` needs the connection before it has been made.
    auto watch = std::make_shared<QMetaObject::Connection>();
    const auto finish = [finished, watch] {
        QObject::disconnect(*watch);
        if (!*finished) return;
        const auto fn = std::move(**finished);
        // Emptied before the call, so `done` runs once: if the take is gone after 3 s, the
        // deadline at 20 s finds nothing left to run.
        finished->reset();
        fn();
    };
    // The take is cleared before its clip is inserted: go on once the whole keeping has run, so that
    // the quit's save holds the clip.
    *watch = connect(this, &TakeSession::currentChanged, this, [this, finish] {
        if (!current_) QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
    });
    after(quitWait, finish);
}

}  // namespace kiv
