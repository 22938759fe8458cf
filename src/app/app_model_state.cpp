#include "app/app_model.h"

#include "audio/clip_player.h"
#include "library/loudness.h"
#include "library/normalize_enabled.h"

#include <algorithm>
#include <cmath>

namespace kiv {

PlaybackReport AppModel::currentPlayback() const {
    return {playbackState_.isPlaying, playhead_->position(), playbackState_.chord, playbackState_.end};
}

void AppModel::applyPlaybackState(const PlaybackReport& report) {
    const bool isActive = report.isPlaying || report.chord || report.position != 0;
    const double previous = playhead_->position();
    const Recording* clip = selectedRecordingPointer();
    // A looping play that jumps back to its start has wrapped.
    if (clip && loopedClips_.contains(clip->id) && report.isPlaying && !report.chord && playbackState_.isPlaying &&
        report.position < previous - 0.05)
        countLoopPass();
    setPlaybackState({report.isPlaying, report.chord, report.end, isActive});
    if (report.position != previous) playhead_->setPosition(report.position);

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

double AppModel::displayedPlayheadPosition(Clock::TimePoint now) {
    Playhead& head = *playhead_;
    if (!playbackState_.isPlaying) {
        head.lastFrame = head.position();
        return head.position();
    }
    double target = player_->isPlaying()
                        ? player_->position(now)
                        : head.unwatched + std::clamp(secondsBetween(head.updatedAt, now), 0.0, 0.05);
    double cap = target;
    if (playbackState_.end) {
        cap = *playbackState_.end;
    } else if (const Recording* clip = selectedRecordingPointer()) {
        cap = (clip->outF - clip->inF) * clip->duration;
    }
    target = std::min(target, cap);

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

void AppModel::closePopup() {
    setPopup(std::nullopt);
    setPopupHighlight(std::nullopt);
    cancelTask(sourceRefresh);
}

void AppModel::stopPlayback() {
    cancelTask(playbackTask);
    player_->stop();
    applyPlaybackState(PlaybackReport::idle());
}

AppModel::ZoomWindow AppModel::baseWindow(const Recording& clip) const {
    const double lower = std::clamp(clip.silenceStart, 0.0, 1.0);
    const double upper = std::max(lower, std::min(1 - clip.silenceEnd, 1.0));
    if (autoTrim_ && upper - lower > 1e-6) return {lower, upper};
    return {0.0, 1.0};
}

void AppModel::zoomAround(std::optional<double> anchor, int barCount, double factor) {
    const Recording* clip = selectedRecordingPointer();
    if (!clip || !(factor > 0) || isRecording()) return;
    const auto [baseLo, baseHi] = baseWindow(*clip);
    const double baseWidth = baseHi - baseLo;
    const auto [currentLo, currentHi] = zoomWindow_.value_or(ZoomWindow{baseLo, baseHi});
    const double currentWidth = currentHi - currentLo;

    const double narrowest = clip->duration > 0 ? barCount / 200.0 / clip->duration : 1.0;
    const double width = std::min(std::max(currentWidth / factor, narrowest), baseWidth);
    if (width >= baseWidth - 1e-9) {
        setZoomWindow(std::nullopt);
        return;
    }
    const double at = anchor.value_or(currentLo + 0.5 * currentWidth);
    const double share = currentWidth > 0 ? (at - currentLo) / currentWidth : 0.5;
    const double lower = std::min(std::max(at - share * width, baseLo), baseHi - width);
    setZoomWindow(ZoomWindow{lower, lower + width});
}

void AppModel::zoom(double factor) {
    const Recording* clip = selectedRecordingPointer();
    if (!clip || !(clip->duration > 0)) return;
    const double anchor = displayedPlayheadPosition(clock_->now()) / clip->duration + clip->inF;
    const auto [lower, upper] = zoomWindow_.value_or(baseWindow(*clip));
    const bool inside = lower <= anchor && anchor <= upper;
    zoomAround(inside ? std::optional(anchor) : std::nullopt, 133, factor);
}

void AppModel::applyNormalize(bool on) {
    setNormalizeOn(on);
    const Recording* clip = selectedRecordingPointer();
    if (!currentPlayback().isPlaying || !clip) return;
    player_->setGain(loudnessGain(normalizeEnabled(), clip->masterPeak));
}

}  // namespace kiv
