/*
 * Plays the selected clip or one of its chords, and keeps the drawn playhead in step with the
 * player. The playback report is the shared state: seek, playChord and the space key write
 * position, chord and end into it, and play() then starts the player from what it reads there.
 * While the clip sounds, a repeating task copies the player's position back into the report.
 * Positions are seconds from the kept start, while chords are timed from the start of the whole
 * clip and are converted on the way.
 */
#include "app/app_model.h"

#include "analysis/note_names.h"
#include "audio/clip_player.h"
#include "audio/playback_stalled_error.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/diagnostics_log.h"
#include "library/export/export_cache.h"
#include "library/library_folders.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv {
namespace {

using namespace std::chrono_literals;

const QString cantPlay = QStringLiteral("Couldn't play the clip");
constexpr auto followPeriod = 33ms;
constexpr auto doublePress = 300ms;
constexpr auto chordClickDelay = 250ms;
constexpr double seekEndMargin = 0.1;  // seconds kept before the kept end

QString describe(const std::exception& error) {
    if (const auto* capture = dynamic_cast<const CaptureError*>(&error)) return capture->description();
    return QString::fromUtf8(error.what());
}

// The trim is stored as fractions: 0.2 to 0.7 of a 10 s clip keeps 5 s.
double keptLength(const Recording& clip) { return (clip.outF - clip.inF) * clip.duration; }

}  // namespace

void AppModel::play() {
    const Recording* selected = selectedRecordingPointer();
    if (!selected) return;
    const Recording clip = *selected;
    // Ends the follow loop of an earlier play(), so that two loops never write the position at
    // once.
    cancelTask(playbackTask);

    const PlaybackReport report = currentPlayback();
    const auto failed = [&](const QString& description) {
        DiagnosticsLog::shared().log(QStringLiteral("[player] couldn't play: ") + description, clock_->wallNow());
        // Nothing sounds, so nothing may look as if it played.
        if (report.isPlaying) applyPlaybackState({false, report.position, report.chord, report.end});
        presentError(cantPlay, description);
    };
    // A clip whose audio is not on disk has nothing to play: say so rather than run a silent playhead.
    if (!hasAudio(clip)) {
        failed(QStringLiteral("The clip’s audio file “%1” is missing from the library folder.").arg(clip.masterFile));
        return;
    }

    // Set before the player starts, so that an early finish or failure finds its handler.
    player_->onFinished = [this] { playbackFinished(); };
    player_->onFailed = [this] { playbackFailed(); };
    // A chord has its own end and plays once, even in a clip set to loop.
    const bool loop = loopedClips_.contains(clip.id) && !report.chord;
    try {
        player_->play(clip, report.position, report.end, loop);
    } catch (const std::exception& error) {
        failed(describe(error));
        return;
    }
    // The player may return without an error and still not be running; the report must then not
    // claim that it plays.
    if (!player_->isPlaying()) {
        applyPlaybackState(PlaybackReport::idle());
        return;
    }
    applyPlaybackState({true, report.position, report.chord, report.end});
    playhead_->lastFrameDate = Clock::TimePoint::min();

    // The follow runs every 33 ms until a pass says it is over or the task is cancelled.
    ModelTask follow;
    // Stored before the first wait, so that a pause or a new play() can cancel the loop through
    // playbackTask.
    playbackTask = follow;
    struct Loop {
        static void next(AppModel* model, ModelTask task) {
            task.sleepThen(*model->clock_, followPeriod, model, [model, task] {
                if (model->followPlayback()) next(model, task);
            });
        }
    };
    Loop::next(this, follow);
}

// One pass of the loop that play() starts; false ends it. If the player is silent while the report
// still says playing, the state is left alone and the loop goes on.
bool AppModel::followPlayback() {
    const PlaybackReport report = currentPlayback();
    const Recording* clip = selectedRecordingPointer();
    if (!report.isPlaying || !clip) return false;
    // No end in the report means the clip plays to its kept end; the position is held at or below
    // that limit.
    const double end = report.end.value_or(keptLength(*clip));
    if (player_->isPlaying())
        applyPlaybackState({report.isPlaying, std::min(player_->position(clock_->now()), end), report.chord, report.end});
    return true;
}

void AppModel::pausePlayback() {
    // Taken first, while the playhead still moves as the user sees it.
    const double drawn = displayedPlayheadPosition(clock_->now());
    cancelTask(playbackTask);
    PlaybackReport report = currentPlayback();
    if (player_->isPlaying()) {
        const auto frame = player_->playedFrame();
        // Played frames count from the master's start: frame 96000 with the in point at 48000 and
        // a rate of 48000 is 1 s. With no frame played yet, the start position stands in.
        const double heard = frame ? static_cast<double>(*frame - player_->inPoint()) / player_->rate()
                                   : player_->startPosition();
        player_->stop();
        player_->setStartPosition(heard);
        // A small gap keeps the drawn place so the playhead does not jump: drawn 1.3 s against
        // heard 1.0 s stays at 1.3, but 1.6 s falls back to 1.0. The player keeps the heard
        // position either way.
        report.position = std::fabs(drawn - heard) < 0.5 ? drawn : heard;
    }
    report.isPlaying = false;
    // The chord stays in the report but its end goes, so a later play() runs on to the kept end.
    report.end = std::nullopt;
    applyPlaybackState(report);
}

void AppModel::togglePlay() {
    if (isRecording() || !selectedRecordingPointer()) return;
    if (currentPlayback().isPlaying) pausePlayback();
    else play();
}

// Takes a fraction of the whole clip and moves to it within the kept range. With 10 s kept from
// 0.2 to 0.7, a seek to 0.9 is clamped to 0.7, which is 5 s in, and then held at 4.9 s. A kept
// range shorter than the margin gives 0.
void AppModel::seek(double fraction) {
    const Recording* clip = selectedRecordingPointer();
    if (!clip || std::isnan(fraction)) return;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const double into = (std::clamp(fraction, clip->inF, std::max(clip->inF, clip->outF)) - clip->inF) * clip->duration;
    const double position = std::max(std::min(into, keptLength(*clip) - seekEndMargin), 0.0);
    PlaybackReport report = currentPlayback();
    report.position = position;
    applyPlaybackState(report);
    report.chord = std::nullopt;
    applyPlaybackState(report);
    report.end = std::nullopt;
    applyPlaybackState(report);
    // The player does not follow the report by itself; play() restarts it from the new position.
    if (report.isPlaying) play();
}

void AppModel::handleSpaceKey() { handleSpaceKey(clock_->now()); }

// A single press toggles playback, and a second within 300 ms on the same clip plays from the
// start. Stopped at 2 s, the first press plays from 2 s and the second jumps to 0.
void AppModel::handleSpaceKey(Clock::TimePoint at) {
    if (isRecording() || !selectedRecordingPointer()) return;
    const PlaybackReport report = currentPlayback();
    if (lastSpace && lastSpace->clip == selectedID_ && at - lastSpace->at <= doublePress) {
        const bool startedAtStart = lastSpace->startedAtStart;
        // Forgotten here so that a third quick press counts as a first one.
        lastSpace.reset();
        // The first press already began at 0, so restarting would only stutter.
        if (startedAtStart && report.isPlaying) return;
        applyPlaybackState({report.isPlaying, 0, std::nullopt, std::nullopt});
        play();
        return;
    }
    // Worked out before togglePlay changes the report.
    const bool startedAtStart = !report.isPlaying && report.position == 0 && !report.chord;
    lastSpace = LastSpace{at, selectedID_, startedAtStart};
    togglePlay();
}

// The first click waits 250 ms before it plays the chord; a second on the same chord and clip
// within that time trims to the chord instead. A click on another chord replaces the waiting one.
void AppModel::chordClicked(int index) {
    cancelTask(chordClickTask);
    if (pendingChordClick_ && pendingChordClick_->index == index && pendingChordClick_->clip == selectedID_) {
        setPendingChordClick(std::nullopt);
        keepChord(index);
        return;
    }
    const std::optional<QUuid> clip = selectedID_;
    setPendingChordClick(PendingChordClick{index, clip});
    chordClickTask = after(chordClickDelay, [this, index, clip] { playChordAfterClickDelay(index, clip); });
}

void AppModel::playChordAfterClickDelay(int index, std::optional<QUuid> clip) {
    setPendingChordClick(std::nullopt);
    // The selection may have changed or a popup opened during the wait; the late click then does
    // nothing.
    if (selectedID_ == clip && !popup_) playChord(index);
}

void AppModel::playChord(int index) {
    const Recording* selected = selectedRecordingPointer();
    if (isRecording() || !selected || index < 0 || static_cast<std::size_t>(index) >= selected->chords.size()) return;
    const PlaybackReport report = currentPlayback();
    if (report.chord == index && report.isPlaying) {
        stopPlayback();
        return;
    }
    const ChordSpan chord = selected->chords[static_cast<std::size_t>(index)];
    // Moves chord times to the kept start: in a 10 s clip kept from 0.2, a chord at 3 to 4 s plays
    // from 1 to 2 s.
    const double offset = selected->inF * selected->duration;
    stopPlayback();
    // Written as not playing; play() reads the position and end from here and marks it as playing
    // once the player runs.
    applyPlaybackState({false, chord.start - offset, index, chord.end - offset});
    play();
}

// Trims the clip to one chord, as a single undo step. The duration must be above zero because the
// code below divides by it.
void AppModel::keepChord(int index) {
    cancelTask(chordClickTask);
    const Recording* selected = selectedRecordingPointer();
    if (isRecording() || !selected || index < 0 || static_cast<std::size_t>(index) >= selected->chords.size() ||
        !(selected->duration > 0))
        return;
    // A copy, since commitRecording replaces the entry in the list and the undo step needs the old
    // values.
    const Recording before = *selected;
    stopPlayback();

    const ChordSpan& chord = before.chords[static_cast<std::size_t>(index)];
    Recording kept = before;
    kept.inF = std::clamp(chord.start / before.duration, 0.0, 1.0);
    kept.outF = std::max(kept.inF, std::min(chord.end / before.duration, 1.0));
    // One beat in seconds: 120 beats a minute gives 0.5, which is also used when there is no
    // tempo.
    const double beat = before.beatTempo() ? 60.0 / *before.beatTempo() : 0.5;
    const double beatFraction = beat / before.duration;
    const auto widen = [&kept](double width) {
        // Grows to the right first, then to the left at the clip's end: from 0.98 with width 0.05
        // the range becomes 0.95 to 1.
        kept.outF = std::min(kept.inF + width, 1.0);
        kept.inF = std::max(kept.outF - width, 0.0);
    };
    // The least width is one beat or 0.08 of the clip, whichever is smaller. In 10 s at 120 a beat
    // is 0.05, so a chord covering 0.30 to 0.32 is kept as 0.30 to 0.35.
    const double span = kept.outF - kept.inF;
    if (beatFraction < 0.08 && span < beatFraction) widen(beatFraction);
    else if (beatFraction >= 0.08 && span < 0.08) widen(0.08);
    // An unchanged trim leaves no undo step and keeps the cached exports.
    if (kept == before) return;

    commitRecording(kept);
    exports_->invalidate(kept.id);
    history_->push(Change{Change::Update{before, kept, QStringLiteral("Trim")}});
    Q_EMIT announcement(QStringLiteral("Kept ") + sharpSpelling(chord.name));
}

// The loop in followPlayback sees the idle report on its next pass and ends.
void AppModel::playbackFinished() { applyPlaybackState(PlaybackReport::idle()); }

void AppModel::playbackFailed() { presentError(cantPlay, PlaybackStalledError::description()); }

}  // namespace kiv
