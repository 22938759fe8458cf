/*
 * Closes the popup, computes the zoom window of the selected clip and applies normalization during
 * playback. Window edges are fractions of the clip, and an empty zoomWindow_ stands for the full
 * base window.
 */
#include "app/app_model.h"

#include "audio/clip_player.h"
#include "library/loudness.h"
#include "library/normalize_enabled.h"

#include <algorithm>
#include <cmath>

namespace kiv {

void AppModel::closePopup() {
    setPopup(std::nullopt);
    setPopupHighlight(std::nullopt);
    inputs_->stopSourceRefresh();
}

// With auto-trim on, silence of 0.1 at the start and 0.2 at the end gives {0.1, 0.8}. If the
// silence leaves nothing, the whole clip is used.
AppModel::ZoomWindow AppModel::baseWindow(const Recording& clip) const {
    const double lower = std::clamp(clip.silenceStart, 0.0, 1.0);
    const double upper = std::max(lower, std::min(1 - clip.silenceEnd, 1.0));
    if (autoTrim_ && upper - lower > 1e-6) return {lower, upper};
    return {0.0, 1.0};
}

void AppModel::zoomAround(std::optional<double> anchor, int barCount, double factor) {
    const Recording* clip = selectedRecordingPointer();
    // Written as a negation so that NaN is refused too.
    if (!clip || !(factor > 0) || isRecording()) return;
    const auto [baseLo, baseHi] = baseWindow(*clip);
    const double baseWidth = baseHi - baseLo;
    const auto [currentLo, currentHi] = zoomWindow_.value_or(ZoomWindow{baseLo, baseHi});
    const double currentWidth = currentHi - currentLo;

    // Limits the zoom to 200 bars per second: 133 bars on a 10 second clip give 133 / 200 / 10 =
    // 0.0665 of its length.
    const double narrowest = clip->duration > 0 ? barCount / 200.0 / clip->duration : 1.0;
    const double width = std::min(std::max(currentWidth / factor, narrowest), baseWidth);
    if (width >= baseWidth - 1e-9) {
        setZoomWindow(std::nullopt);
        return;
    }
    const double at = anchor.value_or(currentLo + 0.5 * currentWidth);
    // The anchor keeps its relative place. From {0, 1} with anchor 0.8 and factor 2, the width is
    // 0.5 and the lower edge 0.8 - 0.8 * 0.5 = 0.4, giving {0.4, 0.9}.
    const double share = currentWidth > 0 ? (at - currentLo) / currentWidth : 0.5;
    const double lower = std::min(std::max(at - share * width, baseLo), baseHi - width);
    setZoomWindow(ZoomWindow{lower, lower + width});
}

void AppModel::zoom(double factor) {
    const Recording* clip = selectedRecordingPointer();
    if (!clip || !(clip->duration > 0)) return;
    const double anchor = playback_->displayedPosition(clock_->now()) / clip->duration + clip->inF;
    const auto [lower, upper] = zoomWindow_.value_or(baseWindow(*clip));
    const bool inside = lower <= anchor && anchor <= upper;
    // A playhead outside the window isn't used as anchor; the window's middle is.
    zoomAround(inside ? std::optional(anchor) : std::nullopt, 133, factor);
}

void AppModel::applyNormalize(bool on) {
    setNormalizeOn(on);
    const Recording* clip = selectedRecordingPointer();
    if (!playback_->isPlaying() || !clip) return;
    player_->setGain(loudnessGain(normalizeEnabled(), clip->masterPeak));
}

}  // namespace kiv
