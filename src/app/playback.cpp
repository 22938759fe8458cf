/*
 * Drives the clip player and keeps what the views show in step with it. The playhead holds the
 * position and state_ the rest; current() joins them into a report, a method changes its copy, and
 * apply() writes it back and derives the chord under the playhead. play() takes its start, chord
 * and end from that report, so callers set these with apply() before they call it. While playing,
 * a repeating task feeds the player's position through apply(), and displayedPosition() smooths
 * the steps between for drawing.
 */
#include "app/playback.h"

#include "app/app_model.h"
#include "app/observed_value.h"
#include "app/playhead.h"
#include "audio/clip_player.h"
#include "audio/playback_stalled_error.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/diagnostics_log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv {
namespace {

using namespace std::chrono_literals;

const QString cantPlay = QStringLiteral("Couldn't play the clip");
constexpr auto followPeriod = 33ms;
constexpr auto doublePress = 300ms;
constexpr double seekEndMargin = 0.1;  // seconds kept before the kept end

QString describe(const std::exception& error) {
    if (const auto* capture = dynamic_cast<const CaptureError*>(&error)) return capture->description();
    return QString::fromUtf8(error.what());
}

// Seconds between the trim points: 0.25 to 0.75 of an 8 s clip gives 4.
double keptLength(const Recording& clip) { return (clip.outF - clip.inF) * clip.duration; }

}  // namespace

Playback::Playback(AppModel& model) : QObject(&model), model_(model) {}

void Playback::setState(const PlaybackState& state) {
    if (storeChanged(state_, state)) Q_EMIT stateChanged();
}

void Playback::setPlayheadChord(std::optional<int> chord) {
    if (storeChanged(playheadChord_, chord)) Q_EMIT playheadChordChanged();
}

QVariant Playback::playheadChordForViews() const { return playheadChord_ ? QVariant(*playheadChord_) : QVariant(); }

void Playback::countLoopPass() {
    ++loopPasses_;
    Q_EMIT loopPassesChanged();
}

PlaybackReport Playback::current() const {
    return {state_.isPlaying, model_.playhead()->position(), state_.chord, state_.end};
}

void Playback::apply(const PlaybackReport& report) {
    const bool isActive = report.isPlaying || report.chord || report.position != 0;
    Playhead& head = *model_.playhead();
    const double previous = head.position();
    const Recording* clip = model_.selectedRecordingPointer();
    // A looping play that jumps back to its start has wrapped.
    if (clip && model_.loopedClips().contains(clip->id) && report.isPlaying && !report.chord && state_.isPlaying &&
        report.position < previous - 0.05)
        countLoopPass();
    setState({report.isPlaying, report.chord, report.end, isActive});
    if (report.position != previous) head.setPosition(report.position);

    // Positions count from the trim start, chord times from the start of the whole clip. With inF
    // 0.25 on an 8 s clip, position 1 is second 3. A chord's end is exclusive, so a shared
    // boundary belongs to the later chord.
    std::optional<int> chord;
    if (isActive && clip) {
        const double t = report.position + clip->inF * clip->duration;
        for (std::size_t i = 0; i < clip->chords.size(); ++i) {
            if (clip->chords[i].start <= t && t < clip->chords[i].end) {
                chord = static_cast<int>(i);
                break;
            }
        }
    }
    setPlayheadChord(chord);
}

double Playback::displayedPosition(Clock::TimePoint now) {
    Playhead& head = *model_.playhead();
    if (!state_.isPlaying) {
        // Keeps the drawing's own position in line while nothing moves, so the next play is paced
        // from here.
        head.lastFrame = head.position();
        return head.position();
    }
    ClipPlayer& player = model_.player();
    // When the player is not running although the state says playing, the last stored position is
    // carried on by at most 0.05 s, so the playhead cannot run away.
    double target = player.isPlaying() ? player.position(now)
                                       : head.unwatched + std::clamp(secondsBetween(head.updatedAt, now), 0.0, 0.05);
    double cap = target;
    // A chord played alone stops the drawing at its own end, otherwise the kept length does.
    if (state_.end) {
        cap = *state_.end;
    } else if (const Recording* clip = model_.selectedRecordingPointer()) {
        cap = (clip->outF - clip->inF) * clip->duration;
    }
    target = std::min(target, cap);

    // Advances by real time and corrects a tenth of the error per frame, but moves by at least
    // half the elapsed time unless the cap stops it, so small errors cause no backward step. From
    // 1.000 with 0.016 s elapsed and a target of 1.050, the prediction is 1.016, the error 0.034
    // and the result 1.0194.
    const double elapsed = std::max(0.0, secondsBetween(head.lastFrameDate, now));
    const double predicted = head.lastFrame + elapsed;
    const double error = target - predicted;
    const double limit = std::min(0.25, cap * 0.5);
    double result = target;  // far off, or not a number: jump
    if (std::abs(error) < limit)
        result = std::min(std::max(head.lastFrame + 0.5 * elapsed, predicted + 0.1 * error), cap);
    head.lastFrame = result;
    head.lastFrameDate = now;
    return result;
}

void Playback::play() {
    const Recording* selected = model_.selectedRecordingPointer();
    if (!selected) return;
    // A copy, so the clip stays valid whatever the signals and error reports below set off in the
    // model.
    const Recording clip = *selected;
    // Ends the follow of an earlier play, so that two never run side by side; after a failed start
    // none is left.
    cancelTask(follow_);

    const PlaybackReport report = current();
    const auto failedWith = [&](const QString& description) {
        DiagnosticsLog::shared().log(QStringLiteral("[player] couldn't play: ") + description, model_.clock().wallNow());
        // Nothing sounds, so nothing may look as if it played.
        if (report.isPlaying) apply({false, report.position, report.chord, report.end});
        model_.presentError(cantPlay, description);
    };
    // A clip whose audio is not on disk has nothing to play: say so rather than run a silent playhead.
    if (!model_.hasAudio(clip)) {
        failedWith(QStringLiteral("The clip’s audio file “%1” is missing from the library folder.").arg(clip.masterFile));
        return;
    }

    ClipPlayer& player = model_.player();
    // Set before the start, so that an end or a failure reported early still finds its handler.
    player.onFinished = [this] { finished(); };
    player.onFailed = [this] { failed(); };
    // A chord played alone does not loop, even when its clip does.
    const bool loop = model_.loopedClips().contains(clip.id) && !report.chord;
    try {
        player.play(clip, report.position, report.end, loop);
    } catch (const std::exception& error) {
        failedWith(describe(error));
        return;
    }
    // The player can also decline to start without throwing; that counts as idle, not as an error.
    if (!player.isPlaying()) {
        apply(PlaybackReport::idle());
        return;
    }
    // Must come before the follow begins, since a pass that finds isPlaying false ends it.
    apply({true, report.position, report.chord, report.end});
    model_.playhead()->lastFrameDate = Clock::TimePoint::min();

    // The follow runs every 33 ms until a pass says it is over or the task is cancelled.
    ModelTask follow;
    follow_ = follow;
    // Each pass schedules the next only after it has run, so passes do not pile up. The task
    // travels along in the callback, so cancelling follow_ stops the whole chain.
    struct Loop {
        static void next(Playback* playback, ModelTask task) {
            task.sleepThen(playback->model_.clock(), followPeriod, playback, [playback, task] {
                if (playback->followPass()) next(playback, task);
            });
        }
    };
    Loop::next(this, follow);
}

bool Playback::followPass() {
    const PlaybackReport report = current();
    const Recording* clip = model_.selectedRecordingPointer();
    if (!report.isPlaying || !clip) return false;
    const double end = report.end.value_or(keptLength(*clip));
    ClipPlayer& player = model_.player();
    // A player that is silent for the moment leaves the playhead where it is, but the follow goes
    // on.
    if (player.isPlaying())
        apply({report.isPlaying, std::min(player.position(model_.clock().now()), end), report.chord, report.end});
    return true;
}

void Playback::pause() {
    // Taken while the state still says playing; afterwards displayedPosition() would only return
    // the stored position.
    const double drawn = displayedPosition(model_.clock().now());
    cancelTask(follow_);
    PlaybackReport report = current();
    ClipPlayer& player = model_.player();
    if (player.isPlaying()) {
        // Played frames count from the in point and are divided by the rate to get seconds. Before
        // any frame has been played, the start position stands in.
        const auto frame = player.playedFrame();
        const double heard =
            frame ? static_cast<double>(*frame - player.inPoint()) / player.rate() : player.startPosition();
        player.stop();
        player.setStartPosition(heard);
        // Keeps the drawn position when it is less than 0.5 s from the heard one, so the playhead
        // does not twitch on pausing.
        report.position = std::fabs(drawn - heard) < 0.5 ? drawn : heard;
    }
    report.isPlaying = false;
    report.end = std::nullopt;
    apply(report);
}

void Playback::togglePlay() {
    if (model_.take().isRecording() || !model_.selectedRecordingPointer()) return;
    if (current().isPlaying) pause();
    else play();
}

void Playback::stop() {
    cancelTask(follow_);
    model_.player().stop();
    apply(PlaybackReport::idle());
}

void Playback::seek(double fraction) {
    const Recording* clip = model_.selectedRecordingPointer();
    // NaN has to be refused here, because clamp would let it through.
    if (!clip || std::isnan(fraction)) return;
    // With a 10 s clip trimmed to 0.2 and 0.8, fraction 0.5 gives 3 s. Fraction 0.9 is clamped to
    // 0.8 and gives 6 s, which the end margin lowers to 5.9. The inner max keeps the bounds of
    // clamp in order, as it requires.
    const double into = (std::clamp(fraction, clip->inF, std::max(clip->inF, clip->outF)) - clip->inF) * clip->duration;
    const double position = std::max(std::min(into, keptLength(*clip) - seekEndMargin), 0.0);
    PlaybackReport report = current();
    report.position = position;
    // The position moves while the chord is still set, so leaving a chord for an earlier spot is
    // not counted as a loop pass.
    apply(report);
    report.chord = std::nullopt;
    apply(report);
    report.end = std::nullopt;
    apply(report);
    // The player has to be started again to sound from the new position, now without the chord's
    // end.
    if (report.isPlaying) play();
}

void Playback::handleSpaceKey() { handleSpaceKey(model_.clock().now()); }

void Playback::handleSpaceKey(Clock::TimePoint at) {
    if (model_.take().isRecording() || !model_.selectedRecordingPointer()) return;
    const PlaybackReport report = current();
    const std::optional<QUuid>& selected = model_.selectedID();
    // A second press on the same clip within 300 ms, inclusive, plays from the start: paused at 4
    // s, the first press resumes there and the second goes to 0. If the first already started at 0
    // and still plays, the second does nothing. The record is cleared, so a third press counts as
    // a first.
    if (lastSpace_ && lastSpace_->clip == selected && at - lastSpace_->at <= doublePress) {
        const bool startedAtStart = lastSpace_->startedAtStart;
        lastSpace_.reset();
        if (startedAtStart && report.isPlaying) return;
        apply({report.isPlaying, 0, std::nullopt, std::nullopt});
        play();
        return;
    }
    // Has to be read before togglePlay() changes the state.
    const bool startedAtStart = !report.isPlaying && report.position == 0 && !report.chord;
    lastSpace_ = LastSpace{at, selected, startedAtStart};
    togglePlay();
}

void Playback::playChord(int index) {
    const Recording* selected = model_.selectedRecordingPointer();
    if (model_.take().isRecording() || !selected || index < 0 || static_cast<std::size_t>(index) >= selected->chords.size())
        return;
    const PlaybackReport report = current();
    // Choosing the chord that already sounds stops it.
    if (report.chord == index && report.isPlaying) {
        stop();
        return;
    }
    const ChordSpan chord = selected->chords[static_cast<std::size_t>(index)];
    // Turns chord times into positions from the trim start: with inF 0.1 on a 20 s clip the offset
    // is 2 s, so a chord from 5 to 6.5 s plays from 3 to 4.5.
    const double offset = selected->inF * selected->duration;
    stop();
    apply({false, chord.start - offset, index, chord.end - offset});
    play();
}

void Playback::toggleLoop() {
    const Recording* clip = model_.selectedRecordingPointer();
    if (model_.take().isRecording() || !clip) return;
    const QUuid id = clip->id;
    QSet<QUuid> looped = model_.loopedClips();
    if (looped.contains(id)) looped.remove(id);
    else looped.insert(id);
    model_.setLoopedClips(looped);
    // Read back from the model, so the announcement and the player follow what it actually holds.
    const bool on = model_.loopedClips().contains(id);
    Q_EMIT model_.announcement(on ? QStringLiteral("Loop on") : QStringLiteral("Loop off"));
    if (state_.isPlaying && !state_.chord) model_.player().setLooping(on);
}

// The idle report also ends the follow, whose next pass finds isPlaying false.
void Playback::finished() { apply(PlaybackReport::idle()); }

void Playback::failed() { model_.presentError(cantPlay, PlaybackStalledError::description()); }

}  // namespace kiv
