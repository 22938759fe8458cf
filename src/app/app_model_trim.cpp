/*
 * Moves the start and end handles of the selected clip, as fractions of its length, and moves the
 * zoom window over it. A drag may pan the window, then picks a beat or silence edge, limits the
 * position, stores it and brings the highlight and playback up to date. The first move keeps a
 * copy of the clip, and endDrag turns the whole drag into one undo entry, so a drag has to finish
 * there. Key steps and automatic trimming push their own entries. The QVariant overloads convert
 * values from the views and pass them on.
 */
#include "app/app_model.h"

#include "app/modifier_key_watch.h"
#include "audio/clip_player.h"
#include "library/beat_grid.h"

#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Handle = TrimRules::Handle;

constexpr double silenceReach = 0.03;      // a handle this near its silence edge snaps onto it
constexpr double edgePanZone = 0.03;       // of the zoom window's width, at each side
constexpr double edgePanStep = 0.04;       // of the zoom window's width, per move
constexpr double freeStep = 0.01;          // a key step without a beat grid
constexpr auto beatFlashTime = 900ms;
constexpr std::int64_t defaultBarCount = 133;

double silenceOf(const Recording& clip, Handle handle) {
    return handle == Handle::start ? clip.silenceStart : clip.silenceEnd;
}
// Silence is stored as a length from its own end of the clip, so a silenceEnd of 0.1 puts the edge
// at 0.9.
double silenceEdge(const Recording& clip, Handle handle) {
    return handle == Handle::start ? clip.silenceStart : 1 - clip.silenceEnd;
}
double positionOf(const Recording& clip, Handle handle) { return handle == Handle::start ? clip.inF : clip.outF; }

bool allows(const Recording& clip, Handle handle, double fraction) {
    return handle == Handle::start ? AppModel::inHandleLimit(clip, fraction).allowed
                                   : AppModel::outHandleLimit(clip, fraction).allowed;
}

std::optional<int> highlightIndex(const std::optional<BeatGrid>& grid, double position) {
    if (!grid) return std::nullopt;
    const auto index = gridIndex(*grid, position);
    if (!index) return std::nullopt;
    return static_cast<int>(*index);
}

std::optional<WaveAxis> axisOf(const QVariant& value) {
    const QVariantMap map = value.toMap();
    // A value that is not a map, or an empty one, gives no axis, and the drag and step code then
    // falls back to defaultAxis.
    if (map.isEmpty()) return std::nullopt;
    WaveAxis axis;
    axis.geometry.count = map.value(QStringLiteral("count"), QVariant::fromValue(defaultBarCount)).toLongLong();
    axis.scale = map.value(QStringLiteral("scale"), 1.0).toDouble();
    axis.origin = map.value(QStringLiteral("origin"), 0.0).toDouble();
    return axis;
}

}  // namespace

AppModel::HandleLimit AppModel::inHandleLimit(const Recording& clip, double fraction) {
    // The 1e-9 lets a handle stand exactly at the limit despite rounding. With outF 0.8 and a
    // minimum length of 0.1, 0.7 is allowed and 0.71 is not.
    const double limit = clip.outF - clip.minimumKeptLength() + 1e-9;
    return {fraction <= limit, limit};
}

AppModel::HandleLimit AppModel::outHandleLimit(const Recording& clip, double fraction) {
    // Mirrors the start handle: the tolerance is subtracted here because the end handle is limited
    // from below.
    const double limit = clip.inF + clip.minimumKeptLength() - 1e-9;
    return {fraction >= limit, limit};
}

WaveAxis AppModel::defaultAxis(const Recording& clip) const {
    return WaveAxis::make(clip, autoTrim_, std::nullopt, WaveGeometry::standard());
}

void AppModel::dragHandle(Handle handle, bool free, std::optional<WaveAxis> axis, double fraction) {
    if (!std::isfinite(fraction) || !selectedRecordingPointer()) return;
    double x = fraction;

    if (zoomWindow_) {
        const auto [lo, hi] = *zoomWindow_;
        // For a window from 0.2 to 0.6 the zone is 0.012 wide, so a pointer at 0.21 pans the
        // window left by 0.04 of its width, to 0.184 if the base window reaches that far.
        const double zone = edgePanZone * (hi - lo);
        if (x <= lo + zone) panZoomWindow(-edgePanStep);
        if (x >= hi - zone) panZoomWindow(edgePanStep);
    }

    // This is a copy because setTrimEdge changes the stored clip.
    const Recording clip = *selectedRecordingPointer();
    // Only the first move of a drag stores the clip, so undo returns to the state before the drag
    // and not to the previous move.
    if (!dragStartRecording_) setDragStartRecording(clip);
    const double edge = silenceEdge(clip, handle);
    const bool hasSilence = silenceOf(clip, handle) > 0;
    // Grabbing the other handle starts a new session, with its own decision about the silence
    // edge.
    if (!trimDrag_ || trimDrag_->handle != handle) {
        // A drag that starts on the silence edge may leave it freely.
        const bool onEdge = hasSilence && std::fabs(positionOf(clip, handle) - edge) < silenceReach;
        setTrimDrag(TrimRules::DragSession{handle, {!onEdge}});
    }
    // A session that began on the edge gets its snapping back once the pointer is far enough away.
    // With the edge at 0.10, 0.12 still moves freely and 0.14 turns snapping on.
    if (!trimDrag_->snapping.silenceEdge && hasSilence && std::fabs(x - edge) >= silenceReach)
        setTrimDrag(TrimRules::DragSession{handle, {true}});

    // The pointer's place is kept before snapping, so that a change of the Ctrl key can replay the
    // same move with the other setting.
    setLastDrag(LastDrag{handle, x, axis});
    installModifierMonitor();

    const auto grid = beatGrid(clip, axis ? axis : defaultAxis(clip));
    bool snap = trimDrag_->snapping.silenceEdge;
    if (grid && !free) {
        // Points that would leave less than the minimum length are passed over.
        const auto accepted = [&](double point) { return allows(clip, handle, point); };
        const auto nearest = nearestGridPoint(*grid, x, accepted);
        // Less than 5 ms of silence at the start is not offered as a target, only beats are. A
        // silenceStart of 0.001 in a 4 s clip is 4 ms and falls under this.
        if (handle == Handle::start && clip.silenceStart * clip.duration < 0.005) {
            if (nearest) {
                x = nearest->fraction;
                snap = false;
            }
        } else if (accepted(edge)) {
            // The nearer of beat and silence edge wins, and the beat wins a tie. With the pointer
            // at 0.32, a beat at 0.30 and the edge at 0.35, the handle goes to 0.30.
            x = nearest && std::fabs(nearest->fraction - x) <= std::fabs(edge - x) ? nearest->fraction : edge;
            // The target is already chosen, so dragTarget must not pull it to the silence edge as
            // well.
            snap = false;
        } else if (nearest) {
            x = nearest->fraction;
            snap = false;
        }
    }
    const double position = TrimRules::dragTarget(handle, clip, {snap}, x);
    setTrimEdge(clip.id, handle, position);

    // The timer left by a key step would otherwise clear the highlight in the middle of the drag.
    cancelTask(beatFlashTask);
    setStepFlash(false);
    setMovingFreely(free && grid);
    setHighlightedBeat(highlightIndex(grid, position));
    applyTrimToPlayback();
}

void AppModel::dragSpan(bool free, std::optional<WaveAxis> axis, double from, double to) {
    const Recording* selected = selectedRecordingPointer();
    if (!selected || !std::isfinite(from) || !std::isfinite(to)) return;
    const Recording before = *selected;
    setSelectingSpan(true);
    const double lo = std::max(std::min(from, to), 0.0);
    const double hi = std::min(std::max(from, to), 1.0);
    // Moving the handle on the far side first lets each one pass the other's old place.
    if (before.inF > lo) {
        dragHandle(Handle::start, free, axis, lo);
        dragHandle(Handle::end, free, axis, hi);
    } else {
        dragHandle(Handle::end, free, axis, hi);
        dragHandle(Handle::start, free, axis, lo);
    }
    const Recording now = selectedRecording().value_or(before);
    const bool onEdge = now.silenceEnd > 0 && std::fabs(now.outF - (1 - now.silenceEnd)) < silenceReach;
    // The calls above leave the session on whichever handle moved last, so it is set to the end
    // handle here, judged by where that handle now stands.
    setTrimDrag(TrimRules::DragSession{Handle::end, {!onEdge}});
}

void AppModel::endDrag() {
    setSelectingSpan(false);
    // The comparison needs the stored clip, so it comes before the clearing. A drag that changed
    // nothing adds no undo entry.
    if (dragStartRecording_) pushUpdateIfChanged(*dragStartRecording_, QStringLiteral("Trim"));
    setDragStartRecording(std::nullopt);
    setTrimDrag(std::nullopt);
    setLastDrag(std::nullopt);
    modifierMonitor.reset();
    // While a flash is pending, its timer clears these two values instead.
    if (!beatFlashTask) {
        setHighlightedBeat(std::nullopt);
        setMovingFreely(false);
    }
}

void AppModel::stepHandle(Handle handle, bool forward, bool free, std::optional<WaveAxis> axis) {
    const Recording* selected = selectedRecordingPointer();
    if (!selected) return;
    const Recording before = *selected;
    const auto grid = beatGrid(before, axis ? axis : defaultAxis(before));
    const double from = positionOf(before, handle);
    // Free movement, or a clip without a grid, steps by 0.01 of the clip. Otherwise the handle
    // goes to the neighbouring grid point in that direction.
    const double target = !grid || free ? from + (forward ? freeStep : -freeStep)
                                        : adjacentGridPoint(*grid, from, forward).fraction;
    const double position = TrimRules::clamp(handle, before, {false}, target);
    setTrimEdge(before.id, handle, position);
    pushUpdateIfChanged(before, QStringLiteral("Trim"));
    applyTrimToPlayback();
    if (!grid) return;
    setHighlightedBeat(highlightIndex(grid, position));
    setMovingFreely(free);
    setStepFlash(true);
    // Restarting the timer keeps the highlight on for 900 ms after the last of several quick
    // steps.
    cancelTask(beatFlashTask);
    beatFlashTask = after(beatFlashTime, [this] { clearBeatFlash(); });
}

void AppModel::clearBeatFlash() {
    setHighlightedBeat(std::nullopt);
    setStepFlash(false);
    setMovingFreely(false);
    // An empty task tells endDrag that no flash is pending.
    beatFlashTask.reset();
}

void AppModel::installModifierMonitor() {
    // Each move of a drag comes through here, so an existing watch is kept.
    if (modifierMonitor) return;
    modifierMonitor = std::make_unique<ModifierKeyWatch>([this](bool held) { modifierFlagsChanged(held); });
}

// Pressing or releasing Ctrl mid-drag switches between snapping and free movement without a mouse move.
void AppModel::modifierFlagsChanged(bool ctrlHeld) {
    // Without a drag to replay, or when the movement already matches the key, there is nothing to
    // switch.
    if (!lastDrag_ || ctrlHeld == movingFreely_) return;
    const LastDrag drag = *lastDrag_;
    dragHandle(drag.handle, ctrlHeld, drag.axis, drag.fraction);
}

void AppModel::applyTrimToPlayback() {
    const Recording* clip = selectedRecordingPointer();
    // Only a looped clip that is playing without a single chord goes on with the new region. In
    // other cases playback stops.
    if (clip && loopedClips_.contains(clip->id) && playback_->isPlaying() && !playback_->state().chord) {
        if (player_->isPlaying()) player_->updateRegion(*clip);
        return;
    }
    playback_->stop();
}

void AppModel::toggleAutoTrim(bool on) {
    setZoomWindow(std::nullopt);
    setAutoTrim(on);
    if (const Recording* clip = selectedRecordingPointer()) {
        // The copy is taken before the handles move, so the change can be undone.
        const Recording before = *clip;
        updateRecording(before.id, [on](Recording& each) { each = autoTrimHandles(each, on); });
        pushUpdateIfChanged(before, QStringLiteral("Trim"));
    }
    playback_->stop();
}

Recording AppModel::autoTrimHandles(const Recording& clip, bool on) {
    Recording trimmed = clip;
    if (!on) {
        trimmed.inF = 0;
        trimmed.outF = 1;
    } else if (const auto loop = clip.loopTrim()) {
        trimmed.inF = loop->first;
        trimmed.outF = loop->second;
        // Silence may not reach into the loop: with the loop ending at 0.95 and a silenceEnd of
        // 0.1, it shrinks to 0.05.
        trimmed.silenceEnd = std::min(1 - loop->second, clip.silenceEnd);
    } else {
        // The end is set first because downbeatStart is asked of the trimmed copy, which then
        // already has its new end.
        trimmed.outF = 1 - clip.silenceEnd;
        trimmed.inF = trimmed.downbeatStart().value_or(clip.silenceStart);
    }
    return trimmed;
}

void AppModel::panZoomWindow(double delta) {
    if (!zoomWindow_ || !std::isfinite(delta)) return;
    // The delta counts in window widths, so a pan covers less of the clip the further it is zoomed
    // in.
    moveZoomWindow(zoomWindow_->first + delta * (zoomWindow_->second - zoomWindow_->first));
}

void AppModel::moveZoomWindow(double start) {
    const Recording* clip = selectedRecordingPointer();
    if (!zoomWindow_ || !clip || !std::isfinite(start)) return;
    const auto [baseLo, baseHi] = baseWindow(*clip);
    const double width = zoomWindow_->second - zoomWindow_->first;
    // The window keeps its width at the ends: in a base of 0 to 1, a window 0.4 wide asked to
    // start at 0.9 starts at 0.6.
    const double lower = std::min(std::max(start, baseLo), baseHi - width);
    setZoomWindow(ZoomWindow{lower, lower + width});
}

void AppModel::setZoomWindowEdges(int barCount, double p, double q) {
    const Recording* clip = selectedRecordingPointer();
    if (!clip || !std::isfinite(p) || !std::isfinite(q)) return;
    const auto [baseLo, baseHi] = baseWindow(*clip);
    const double baseWidth = baseHi - baseLo;
    double lower = std::max(std::min(p, q), baseLo);
    double upper = std::min(std::max(p, q), baseHi);
    // A window as wide as the base window is stored as no zoom at all.
    if (upper - lower >= baseWidth - 1e-9) {
        setZoomWindow(std::nullopt);
        return;
    }
    // Each bar must cover at least 5 ms. For 133 bars and a 10 s clip that is 0.665 s, or 0.0665
    // of the clip. A clip without a duration can't be narrowed below its full length.
    const double narrowest = clip->duration > 0 ? barCount / 200.0 / clip->duration : 1.0;
    if (upper - lower < narrowest) {
        if (narrowest >= baseWidth - 1e-9) {
            setZoomWindow(std::nullopt);
            return;
        }
        // The edge under the pointer stays and the other gives way, but the window keeps inside the
        // base window: at an end of the clip it slides back in with its width.
        if (!zoomWindow_ || p <= zoomWindow_->first + 1e-12) lower = upper - narrowest;
        else upper = lower + narrowest;
        // With a narrowest width of 0.0665, edges at 0 and 0.02 first give a lower edge of
        // -0.0465, which becomes a window from 0 to 0.0665.
        if (lower < baseLo) {
            lower = baseLo;
            upper = baseLo + narrowest;
        } else if (upper > baseHi) {
            upper = baseHi;
            lower = baseHi - narrowest;
        }
    }
    setZoomWindow(ZoomWindow{lower, upper});
}

void AppModel::dragHandle(HandleKind::Handle handle, bool free, const QVariant& axis, double fraction) {
    dragHandle(HandleKind::rulesHandle(handle), free, axisOf(axis), fraction);
}

void AppModel::dragSpan(bool free, const QVariant& axis, double from, double to) {
    dragSpan(free, axisOf(axis), from, to);
}

void AppModel::stepHandle(HandleKind::Handle handle, bool forward, bool free, const QVariant& axis) {
    stepHandle(HandleKind::rulesHandle(handle), forward, free, axisOf(axis));
}

void AppModel::zoomAround(const QVariant& anchor, double factor, int barCount) {
    bool isNumber = false;
    const double at = anchor.isNull() ? 0.0 : anchor.toDouble(&isNumber);
    // An anchor that is null, not a number or not finite is passed on as none. The factor and bar
    // count change places in this call.
    zoomAround(isNumber && std::isfinite(at) ? std::optional(at) : std::nullopt, barCount, factor);
}

QVariantList AppModel::baseWindow() const {
    const Recording* clip = selectedRecordingPointer();
    if (!clip) return {};
    const auto [lower, upper] = baseWindow(*clip);
    return {lower, upper};
}

}  // namespace kiv
