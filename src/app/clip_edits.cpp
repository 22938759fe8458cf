/*
 * Carries out the edits of the selected clip: trimming, zooming, swapping key or tempo, cropping,
 * deleting, splitting off a new clip and restoring the full take. Mouse trims pass through
 * dragHandle on each move and must finish with endDrag, which records the gesture as one undo
 * step; stepHandle records its own. Crop, restore and the swaps copy the clip, commit a changed
 * copy, invalidate its exports and push both states to the history. Positions are fractions of the
 * clip from 0 to 1, and an empty zoom window means that the whole base window is shown.
 */
#include "app/clip_edits.h"

#include "analysis/analyzer.h"
#include "app/app_model.h"
#include "app/modifier_key_watch.h"
#include "app/observed_value.h"
#include "audio/clip_player.h"
#include "diagnostics/capture_error.h"
#include "library/beat_grid.h"
#include "library/crop_finalization.h"
#include "library/export/export_cache.h"
#include "library/library_folders.h"
#include "library/loudness.h"
#include "library/normalize_enabled.h"
#include "library/peaks_file.h"
#include "library/placeholder_waveform.h"
#include "library/time_text.h"
#include "platform/files/audio_file_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Handle = TrimRules::Handle;

constexpr double silenceReach = 0.03;      // a handle this near its silence edge snaps onto it
constexpr double edgePanZone = 0.03;       // of the zoom window's width, at each side
constexpr double edgePanStep = 0.04;       // of the zoom window's width, per move
constexpr double freeStep = 0.01;          // a key step without a beat grid
constexpr auto beatFlashTime = 900ms;
// zoom passes the same 133 as a literal, so the two have to change together.
constexpr std::int64_t defaultBarCount = 133;

// The length of the silence on the handle's side, while silenceEdge gives the place where it meets
// the sound: a silenceEnd of 0.1 is 0.1 here and 0.9 there.
double silenceOf(const Recording& clip, Handle handle) {
    return handle == Handle::start ? clip.silenceStart : clip.silenceEnd;
}
double silenceEdge(const Recording& clip, Handle handle) {
    return handle == Handle::start ? clip.silenceStart : 1 - clip.silenceEnd;
}
double positionOf(const Recording& clip, Handle handle) { return handle == Handle::start ? clip.inF : clip.outF; }

bool allows(const Recording& clip, Handle handle, double fraction) {
    return handle == Handle::start ? ClipEdits::inHandleLimit(clip, fraction).allowed
                                   : ClipEdits::outHandleLimit(clip, fraction).allowed;
}

std::optional<int> highlightIndex(const std::optional<BeatGrid>& grid, double position) {
    if (!grid) return std::nullopt;
    const auto index = gridIndex(*grid, position);
    if (!index) return std::nullopt;
    return static_cast<int>(*index);
}

// An empty map, or a value that is no map, gives no axis, and the edits then use defaultAxis for
// the beat grid. Keys missing from a filled map get their defaults one by one.
std::optional<WaveAxis> axisOf(const QVariant& value) {
    const QVariantMap map = value.toMap();
    if (map.isEmpty()) return std::nullopt;
    WaveAxis axis;
    axis.geometry.count = map.value(QStringLiteral("count"), QVariant::fromValue(defaultBarCount)).toLongLong();
    axis.scale = map.value(QStringLiteral("scale"), 1.0).toDouble();
    axis.origin = map.value(QStringLiteral("origin"), 0.0).toDouble();
    return axis;
}


// The spoken hint of the undoable edits, with this platform's key.
const QString undoHint = QStringLiteral(". Ctrl+Z undoes.");
const QString cantMakeClip = QStringLiteral("Couldn't make the new clip");

// Thrown by copyRegionIntoLibrary and caught in saveAsNewClip, which shows the description in its
// alert.
struct NewClipFailure {
    QString description;
};

// Casting a double outside the 64-bit range is undefined, so the value is held within 2 to the
// power of 62 first; NaN and infinity give 0.
std::int64_t roundedIndex(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::round(value), -0x1p62, 0x1p62));
}

QString fileName(const QUuid& id, const QString& extension) {
    return id.toString(QUuid::WithoutBraces).toUpper() + extension;
}

// Copies seconds [start, end) of the master into Recordings/<new master> by way of the Deleted folder,
// so that a copy cut short never stands in Recordings. Returns the master's sample rate.
double copyRegionIntoLibrary(const QString& master, const QString& newMaster, double start, double end) {
    if (!QDir().mkpath(deletedFolder())) throw NewClipFailure{QStringLiteral("The Deleted folder couldn’t be made.")};
    // "X.caf" is written as "X new clip.caf" in the Deleted folder and gets its final name only
    // with the move.
    QString temporary = newMaster;
    temporary.replace(QStringLiteral(".caf"), QStringLiteral(" new clip.caf"));
    temporary = deletedFolder() + u'/' + temporary;
    // Clears a leftover of the same name before the copy is written there.
    QFile::remove(temporary);
    double rate = 0;
    try {
        rate = openAudioFile(master)->format().sampleRate;
        copyAudioRegion(master, temporary, start, end);
    } catch (const CaptureError& error) {
        throw NewClipFailure{error.description()};
    } catch (const std::exception& error) {
        throw NewClipFailure{QString::fromUtf8(error.what())};
    }
    QFile moved(temporary);
    // QFile's rename doesn't replace an existing file; that case ends as a failure here too.
    if (!moved.rename(recordingsFolder() + u'/' + newMaster)) throw NewClipFailure{moved.errorString()};
    return rate;
}

}  // namespace

// The model is the QObject parent as well as the target of every edit, so this object must not
// outlive it.
ClipEdits::ClipEdits(AppModel& model) : QObject(&model), model_(model) {}

// Defined here, where ModifierKeyWatch is a complete type, as deleting it through its unique_ptr
// requires.
ClipEdits::~ClipEdits() = default;

// This and the setters below signal only when storeChanged reports a change, so a run of mouse
// moves with the same result stays quiet. Change these fields through their setters, or listeners
// miss it.
void ClipEdits::setHighlightedBeat(std::optional<int> beat) {
    if (storeChanged(highlightedBeat_, beat)) Q_EMIT highlightedBeatChanged();
}
void ClipEdits::setStepFlash(bool on) {
    if (storeChanged(stepFlash_, on)) Q_EMIT stepFlashChanged();
}
void ClipEdits::setMovingFreely(bool on) {
    if (storeChanged(movingFreely_, on)) Q_EMIT movingFreelyChanged();
}
void ClipEdits::setZoomWindow(std::optional<ZoomWindow> window) {
    if (storeChanged(zoomWindow_, window)) Q_EMIT zoomWindowChanged();
}
void ClipEdits::setSelectingSpan(bool on) {
    if (storeChanged(selectingSpan_, on)) Q_EMIT selectingSpanChanged();
}
void ClipEdits::setTrimDrag(std::optional<TrimRules::DragSession> drag) {
    if (storeChanged(trimDrag_, drag)) Q_EMIT trimDragChanged();
}
void ClipEdits::setDebugDraggingHandle(std::optional<TrimRules::Handle> handle) {
    if (storeChanged(debugDraggingHandle_, handle)) Q_EMIT debugDraggingHandleChanged();
}
void ClipEdits::setLastDrag(std::optional<LastDrag> drag) {
    if (storeChanged(lastDrag_, std::move(drag))) Q_EMIT lastDragChanged();
}
void ClipEdits::setDragStartRecording(std::optional<Recording> clip) {
    if (storeChanged(dragStartRecording_, std::move(clip))) Q_EMIT dragStartRecordingChanged();
}

// A real drag takes precedence over the debug handle.
HandleKind::Handle ClipEdits::draggingHandle() const {
    return HandleKind::viewsHandle(trimDrag_ ? std::optional(trimDrag_->handle) : debugDraggingHandle_);
}

QVariant ClipEdits::highlightedBeatForViews() const {
    return highlightedBeat_ ? QVariant(*highlightedBeat_) : QVariant();
}

// An invalid QVariant stands for no zoom; otherwise the list holds the lower and the upper edge.
QVariant ClipEdits::zoomWindowForViews() const {
    if (!zoomWindow_) return {};
    return QVariantList{zoomWindow_->first, zoomWindow_->second};
}

// The start handle may move right until only the minimum length is left: with outF at 0.8 and a
// minimum of 0.1, up to 0.7. The 1e-9 lets a handle exactly on the limit pass in spite of
// rounding.
ClipEdits::HandleLimit ClipEdits::inHandleLimit(const Recording& clip, double fraction) {
    const double limit = clip.outF - clip.minimumKeptLength() + 1e-9;
    return {fraction <= limit, limit};
}

// The mirror of inHandleLimit: with inF at 0.2 and a minimum of 0.1, the end handle may go down to
// 0.3.
ClipEdits::HandleLimit ClipEdits::outHandleLimit(const Recording& clip, double fraction) {
    const double limit = clip.inF + clip.minimumKeptLength() - 1e-9;
    return {fraction >= limit, limit};
}

WaveAxis ClipEdits::defaultAxis(const Recording& clip) const {
    return WaveAxis::make(clip, model_.autoTrim(), std::nullopt, WaveGeometry::standard());
}

// Handles one move of a drag: pans the zoom window near its sides, opens or updates the drag
// session, picks a target on the beat grid or silence edge, stores the trim and adjusts playback.
// It is also called without a mouse move, by modifierFlagsChanged, and twice in a row by dragSpan.
void ClipEdits::dragHandle(Handle handle, bool free, std::optional<WaveAxis> axis, double fraction) {
    if (!std::isfinite(fraction) || !model_.selectedRecordingPointer()) return;
    double x = fraction;

    if (zoomWindow_) {
        // Copies of the edges from before any pan, so both tests judge the same window. For 0.2 to
        // 0.6 the zone is 0.012 wide: a pointer at 0.21 pans left by 0.016.
        const auto [lo, hi] = *zoomWindow_;
        const double zone = edgePanZone * (hi - lo);
        if (x <= lo + zone) panZoomWindow(-edgePanStep);
        if (x >= hi - zone) panZoomWindow(edgePanStep);
    }

    // A copy, because setTrimEdge changes the model's clip further down.
    const Recording clip = *model_.selectedRecordingPointer();
    // Only the first move stores the clip; endDrag compares against this state, so later moves
    // must not replace it.
    if (!dragStartRecording_) setDragStartRecording(clip);
    const double edge = silenceEdge(clip, handle);
    const bool hasSilence = silenceOf(clip, handle) > 0;
    // True for the first move and when the drag goes over to the other handle, as it does within
    // dragSpan.
    if (!trimDrag_ || trimDrag_->handle != handle) {
        // A drag that starts on the silence edge may leave it freely.
        const bool onEdge = hasSilence && std::fabs(positionOf(clip, handle) - edge) < silenceReach;
        setTrimDrag(TrimRules::DragSession{handle, {!onEdge}});
    }
    // Once the pointer has been 0.03 away, snapping is on for the rest of the session. With the
    // edge at 0.1, a drag begun at 0.11 moves freely until it passes 0.13 or 0.07, and snaps when
    // it comes back.
    if (!trimDrag_->snapping.silenceEdge && hasSilence && std::fabs(x - edge) >= silenceReach)
        setTrimDrag(TrimRules::DragSession{handle, {true}});

    // Keeps the pointer's place before snapping, so that a change of Ctrl can work out the target
    // again from where the pointer really is.
    setLastDrag(LastDrag{handle, x, axis});
    installModifierMonitor();

    const auto grid = beatGrid(clip, axis ? axis : defaultAxis(clip));
    bool snap = trimDrag_->snapping.silenceEdge;
    if (grid && !free) {
        // Grid points beyond the handle's limit are refused, so the search settles on the nearest
        // point that the handle can take.
        const auto accepted = [&](double point) { return allows(clip, handle, point); };
        const auto nearest = nearestGridPoint(*grid, x, accepted);
        // With under 5 ms of leading silence the edge is practically the clip's start, so only
        // grid points attract the start handle.
        if (handle == Handle::start && clip.silenceStart * clip.duration < 0.005) {
            if (nearest) {
                x = nearest->fraction;
                snap = false;
            }
        } else if (accepted(edge)) {
            // The nearer of grid point and silence edge wins, and a tie goes to the grid. With x
            // at 0.22, a grid point at 0.25 and the edge at 0.2, the edge is taken.
            x = nearest && std::fabs(nearest->fraction - x) <= std::fabs(edge - x) ? nearest->fraction : edge;
            // The target is settled, so dragTarget is told not to snap to the silence edge on top
            // of it.
            snap = false;
        } else if (nearest) {
            x = nearest->fraction;
            snap = false;
        }
    }
    const double position = TrimRules::dragTarget(handle, clip, {snap}, x);
    model_.setTrimEdge(clip.id, handle, position);

    // A key step's flash may still be running; its timer would clear the highlight in the middle
    // of the drag.
    cancelTask(beatFlashTask_);
    setStepFlash(false);
    setMovingFreely(free && grid);
    setHighlightedBeat(highlightIndex(grid, position));
    applyTrimToPlayback();
}

// Selects a range by moving both handles. The two ends may come in either order and may lie
// outside the clip: 0.7 and -0.2 select 0 to 0.7.
void ClipEdits::dragSpan(bool free, std::optional<WaveAxis> axis, double from, double to) {
    const Recording* selected = model_.selectedRecordingPointer();
    if (!selected || !std::isfinite(from) || !std::isfinite(to)) return;
    const Recording before = *selected;
    setSelectingSpan(true);
    const double lo = std::max(std::min(from, to), 0.0);
    const double hi = std::min(std::max(from, to), 1.0);
    // Moving the handle on the far side first lets each one pass the other's old place.
    if (before.inF > lo) {
        // With handles at 0.8 and 0.9 and a new span of 0.2 to 0.4, the start has to go first: the
        // end could not get below 0.8 while the start stood there.
        dragHandle(Handle::start, free, axis, lo);
        dragHandle(Handle::end, free, axis, hi);
    } else {
        dragHandle(Handle::end, free, axis, hi);
        dragHandle(Handle::start, free, axis, lo);
    }
    // Read again, since snapping may have put the handles elsewhere than lo and hi.
    const Recording now = model_.selectedRecording().value_or(before);
    const bool onEdge = now.silenceEnd > 0 && std::fabs(now.outF - (1 - now.silenceEnd)) < silenceReach;
    // Either handle may have moved last, so the session is set to the end handle, with snapping
    // off if that handle already stands on its silence edge.
    setTrimDrag(TrimRules::DragSession{Handle::end, {!onEdge}});
}

void ClipEdits::endDrag() {
    setSelectingSpan(false);
    // One "Trim" step for the whole gesture, however many moves it had.
    if (dragStartRecording_) model_.pushUpdateIfChanged(*dragStartRecording_, QStringLiteral("Trim"));
    setDragStartRecording(std::nullopt);
    setTrimDrag(std::nullopt);
    setLastDrag(std::nullopt);
    modifierMonitor_.reset();
    // While a key step's flash is pending, the highlight is left for clearBeatFlash to remove.
    if (!beatFlashTask_) {
        setHighlightedBeat(std::nullopt);
        setMovingFreely(false);
    }
}

// Moves a handle by one key press, to the next grid point or by a fixed step, and records each
// press as an undo step of its own.
void ClipEdits::stepHandle(Handle handle, bool forward, bool free, std::optional<WaveAxis> axis) {
    const Recording* selected = model_.selectedRecordingPointer();
    if (!selected) return;
    const Recording before = *selected;
    const auto grid = beatGrid(before, axis ? axis : defaultAxis(before));
    const double from = positionOf(before, handle);
    // Without a grid, or when moving freely, a step is 0.01 of the clip: 0.2 seconds in a clip of
    // 20.
    const double target = !grid || free ? from + (forward ? freeStep : -freeStep)
                                        : adjacentGridPoint(*grid, from, forward).fraction;
    // Silence snapping is off here, as a step of 0.01 is smaller than the 0.03 reach and could
    // otherwise fail to leave the edge.
    const double position = TrimRules::clamp(handle, before, {false}, target);
    model_.setTrimEdge(before.id, handle, position);
    model_.pushUpdateIfChanged(before, QStringLiteral("Trim"));
    applyTrimToPlayback();
    // Highlight and flash show a place on the grid, so without one there is nothing to light up.
    if (!grid) return;
    setHighlightedBeat(highlightIndex(grid, position));
    setMovingFreely(free);
    setStepFlash(true);
    // Restarts the time, so that with a held key the flash ends 900 ms after the last step and not
    // after the first.
    cancelTask(beatFlashTask_);
    beatFlashTask_ = ModelTask();
    beatFlashTask_->sleepThen(model_.clock(), beatFlashTime, this, [this] { clearBeatFlash(); });
}

void ClipEdits::clearBeatFlash() {
    setHighlightedBeat(std::nullopt);
    setStepFlash(false);
    setMovingFreely(false);
    // An empty task tells endDrag that no flash is pending.
    beatFlashTask_.reset();
}

void ClipEdits::installModifierMonitor() {
    // dragHandle calls this on every move; one watch serves the whole drag until endDrag drops it.
    if (modifierMonitor_) return;
    modifierMonitor_ = std::make_unique<ModifierKeyWatch>([this](bool held) { modifierFlagsChanged(held); });
}

// Pressing or releasing Ctrl mid-drag switches between snapping and free movement without a mouse move.
void ClipEdits::modifierFlagsChanged(bool ctrlHeld) {
    // Does nothing outside a drag or when the movement already matches the key.
    if (!lastDrag_ || ctrlHeld == movingFreely_) return;
    const LastDrag drag = *lastDrag_;
    dragHandle(drag.handle, ctrlHeld, drag.axis, drag.fraction);
}

// A looped clip that plays by itself goes on with the new region. In every other case, a chord
// included, playback stops, as it would run on with the old trim.
void ClipEdits::applyTrimToPlayback() {
    const Recording* clip = model_.selectedRecordingPointer();
    const Playback& playback = model_.playback();
    if (clip && model_.loopedClips().contains(clip->id) && playback.isPlaying() && !playback.state().chord) {
        if (model_.player().isPlaying()) model_.player().updateRegion(*clip);
        return;
    }
    model_.playback().stop();
}

void ClipEdits::toggleAutoTrim(bool on) {
    // The base window depends on the auto trim setting, so a window zoomed under the old one is
    // dropped.
    setZoomWindow(std::nullopt);
    model_.setAutoTrim(on);
    if (const Recording* clip = model_.selectedRecordingPointer()) {
        const Recording before = *clip;
        model_.updateRecording(before.id, [on](Recording& each) { each = autoTrimHandles(each, on); });
        model_.pushUpdateIfChanged(before, QStringLiteral("Trim"));
    }
    model_.playback().stop();
}

// Works on a copy and leaves storing to the caller. Off opens the handles to the whole clip; on
// prefers the loop, then the downbeat, then the silence edges.
Recording ClipEdits::autoTrimHandles(const Recording& clip, bool on) {
    Recording trimmed = clip;
    if (!on) {
        trimmed.inF = 0;
        trimmed.outF = 1;
    } else if (const auto loop = clip.loopTrim()) {
        trimmed.inF = loop->first;
        trimmed.outF = loop->second;
        // Keeps the silence edge from lying before the loop's end: with the loop ending at 0.95, a
        // silenceEnd of 0.1 shrinks to 0.05.
        trimmed.silenceEnd = std::min(1 - loop->second, clip.silenceEnd);
    } else {
        trimmed.outF = 1 - clip.silenceEnd;
        // downbeatStart is asked of the copy that already has its new outF, so these two lines
        // keep their order.
        trimmed.inF = trimmed.downbeatStart().value_or(clip.silenceStart);
    }
    return trimmed;
}

// delta is a share of the window's width, so a pan moves less the closer the zoom: 0.04 of a
// window 0.5 wide is 0.02.
void ClipEdits::panZoomWindow(double delta) {
    if (!zoomWindow_ || !std::isfinite(delta)) return;
    moveZoomWindow(zoomWindow_->first + delta * (zoomWindow_->second - zoomWindow_->first));
}

void ClipEdits::moveZoomWindow(double start) {
    const Recording* clip = model_.selectedRecordingPointer();
    if (!zoomWindow_ || !clip || !std::isfinite(start)) return;
    const auto [baseLo, baseHi] = baseWindow(*clip);
    const double width = zoomWindow_->second - zoomWindow_->first;
    // The width stays and the window stops at the ends: one 0.5 wide, asked to start at 0.9 in a
    // base of 0 to 1, starts at 0.5.
    const double lower = std::min(std::max(start, baseLo), baseHi - width);
    setZoomWindow(ZoomWindow{lower, lower + width});
}

// Sets the window from two edges in either order, cut to the base window. A result as wide as the
// base window ends the zoom instead of being stored.
void ClipEdits::setZoomWindowEdges(int barCount, double p, double q) {
    const Recording* clip = model_.selectedRecordingPointer();
    if (!clip || !std::isfinite(p) || !std::isfinite(q)) return;
    const auto [baseLo, baseHi] = baseWindow(*clip);
    const double baseWidth = baseHi - baseLo;
    double lower = std::max(std::min(p, q), baseLo);
    double upper = std::min(std::max(p, q), baseHi);
    if (upper - lower >= baseWidth - 1e-9) {
        setZoomWindow(std::nullopt);
        return;
    }
    // Leaves about one peak per bar at some 200 peaks a second: 133 bars need 0.665 seconds, or
    // 0.0665 of a 10 second clip. A clip without length can't be zoomed.
    const double narrowest = clip->duration > 0 ? barCount / 200.0 / clip->duration : 1.0;
    if (upper - lower < narrowest) {
        // The clip is too short for any zoom: the narrowest window would already fill the base
        // window.
        if (narrowest >= baseWidth - 1e-9) {
            setZoomWindow(std::nullopt);
            return;
        }
        // The edge under the pointer stays and the other gives way, but the window keeps inside the
        // base window: at an end of the clip it slides back in with its width.
        if (!zoomWindow_ || p <= zoomWindow_->first + 1e-12) lower = upper - narrowest;
        else upper = lower + narrowest;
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

// The overloads for the views turn their values into the types used above; a handle without a
// counterpart in TrimRules is ignored.
void ClipEdits::dragHandle(HandleKind::Handle handle, bool free, const QVariant& axis, double fraction) {
    if (const auto rules = HandleKind::rulesHandle(handle)) dragHandle(*rules, free, axisOf(axis), fraction);
}

void ClipEdits::dragSpan(bool free, const QVariant& axis, double from, double to) {
    dragSpan(free, axisOf(axis), from, to);
}

void ClipEdits::stepHandle(HandleKind::Handle handle, bool forward, bool free, const QVariant& axis) {
    if (const auto rules = HandleKind::rulesHandle(handle)) stepHandle(*rules, forward, free, axisOf(axis));
}

// This overload takes the factor before the bar count and the inner one after it. Numbers convert
// silently, so mind the order. A null or non-numeric anchor zooms around the middle.
void ClipEdits::zoomAround(const QVariant& anchor, double factor, int barCount) {
    bool isNumber = false;
    const double at = anchor.isNull() ? 0.0 : anchor.toDouble(&isNumber);
    zoomAround(isNumber && std::isfinite(at) ? std::optional(at) : std::nullopt, barCount, factor);
}

QVariantList ClipEdits::baseWindow() const {
    const Recording* clip = model_.selectedRecordingPointer();
    if (!clip) return {};
    const auto [lower, upper] = baseWindow(*clip);
    return {lower, upper};
}


// The range that counts as unzoomed: the sound between the silences with auto trim on, otherwise
// the whole clip. Silences of 0.6 and 0.5 overlap and leave no width, which also gives the whole
// clip.
ClipEdits::ZoomWindow ClipEdits::baseWindow(const Recording& clip) const {
    const double lower = std::clamp(clip.silenceStart, 0.0, 1.0);
    const double upper = std::max(lower, std::min(1 - clip.silenceEnd, 1.0));
    if (model_.autoTrim() && upper - lower > 1e-6) return {lower, upper};
    return {0.0, 1.0};
}

void ClipEdits::zoomAround(std::optional<double> anchor, int barCount, double factor) {
    const Recording* clip = model_.selectedRecordingPointer();
    // Written as a negated comparison so that a NaN factor is turned away along with zero and
    // negative ones.
    if (!clip || !(factor > 0) || model_.take().isRecording()) return;
    const auto [baseLo, baseHi] = baseWindow(*clip);
    const double baseWidth = baseHi - baseLo;
    const auto [currentLo, currentHi] = zoomWindow_.value_or(ZoomWindow{baseLo, baseHi});
    const double currentWidth = currentHi - currentLo;

    const double narrowest = clip->duration > 0 ? barCount / 200.0 / clip->duration : 1.0;
    // A factor above 1 zooms in. The width stays between the narrowest useful window and the base
    // window.
    const double width = std::min(std::max(currentWidth / factor, narrowest), baseWidth);
    if (width >= baseWidth - 1e-9) {
        setZoomWindow(std::nullopt);
        return;
    }
    const double at = anchor.value_or(currentLo + 0.5 * currentWidth);
    // Keeps the anchor at the same place on screen: zooming 0 to 1 by 2 around 0.3 gives 0.15 to
    // 0.65, with the anchor still at 30 percent. Near an end the clamp below wins and the anchor
    // shifts.
    const double share = currentWidth > 0 ? (at - currentLo) / currentWidth : 0.5;
    const double lower = std::min(std::max(at - share * width, baseLo), baseHi - width);
    setZoomWindow(ZoomWindow{lower, lower + width});
}

void ClipEdits::zoom(double factor) {
    const Recording* clip = model_.selectedRecordingPointer();
    if (!clip || !(clip->duration > 0)) return;
    // The played position counts in seconds from the start handle: 2 seconds into a 10 second clip
    // with inF at 0.1 is 0.3.
    const double anchor = model_.playback().displayedPosition(model_.clock().now()) / clip->duration + clip->inF;
    const auto [lower, upper] = zoomWindow_.value_or(baseWindow(*clip));
    // A playhead outside the window would pull the view away, so the zoom then goes around the
    // middle.
    const bool inside = lower <= anchor && anchor <= upper;
    zoomAround(inside ? std::optional(anchor) : std::nullopt, 133, factor);
}

void ClipEdits::applyNormalize(bool on) {
    // Has to come first, because the gain below is worked out from normalizeEnabled.
    model_.setNormalizeOn(on);
    const Recording* clip = model_.selectedRecordingPointer();
    if (!model_.playback().isPlaying() || !clip) return;
    model_.player().setGain(loudnessGain(normalizeEnabled(), clip->masterPeak));
}

// Trades the key for its alternative; without one, or during a recording, nothing happens. The
// whole clip before and after goes into the history.
void ClipEdits::swapKey() {
    const Recording* clip = model_.selectedRecordingPointer();
    if (model_.take().isRecording() || !clip || !clip->keyAlt) return;
    const Recording before = *clip;
    const Recording after = before.swappingKey();
    model_.commitRecording(after);
    model_.clipExport().exports().invalidate(after.id);
    model_.history()->push(Change{Change::Update{before, after, QStringLiteral("Key")}});
    Q_EMIT model_.announcement(QStringLiteral("Key ") + after.key.value_or(QString()));
}

// Works as swapKey does, for the tempo; the announcement leaves out the number if the clip ends up
// without one.
void ClipEdits::swapTempo() {
    const Recording* clip = model_.selectedRecordingPointer();
    if (model_.take().isRecording() || !clip || !clip->bpmAlt) return;
    const Recording before = *clip;
    const Recording after = before.swappingTempo();
    model_.commitRecording(after);
    model_.clipExport().exports().invalidate(after.id);
    model_.history()->push(Change{Change::Update{before, after, QStringLiteral("Tempo")}});
    Q_EMIT model_.announcement(QStringLiteral("Tempo ") +
                               (after.bpm ? QString::number(*after.bpm) + QStringLiteral(" BPM") : QString()));
}


// Allows 0.0005 at each end, which is 30 ms in a clip of a minute. crop and saveAsNewClip have
// nothing to cut in such a clip and return.
bool ClipEdits::spansWholeClip(const Recording& clip) { return clip.inF <= 0.0005 && clip.outF >= 0.9995; }

// Times count from the end of the leading silence, hence the sign: in a 20 second clip with
// silenceStart at 0.1, handles at 0.05 and 0.6 stand at -1 and 10 seconds.
QString ClipEdits::keptRangeLabel(const Recording& clip) {
    return signedMinutesSeconds((clip.inF - clip.silenceStart) * clip.duration) + QStringLiteral("–") +
           signedMinutesSeconds((clip.outF - clip.silenceStart) * clip.duration);
}

void ClipEdits::deleteSelected() {
    const Recording* selected = model_.selectedRecordingPointer();
    if (model_.take().isRecording() || !selected) return;
    // The copy outlives the removal and goes into the history, the toast and the file move.
    const Recording clip = *selected;
    const int index = model_.indexOf(clip.id);
    if (index < 0) return;
    model_.setEditing(Editing::none());
    model_.popups().closePopup();
    model_.playback().stop();

    // Taken while the clip is still in the list, as its place among the visible clips decides what
    // is selected next.
    QList<Recording> visible = model_.filteredRecordings();
    const auto found = std::find_if(visible.begin(), visible.end(), [&](const Recording& each) { return each.id == clip.id; });
    const bool wasVisible = found != visible.end();
    const qsizetype place = wasVisible ? found - visible.begin() : -1;

    model_.removeRecording(index);
    if (model_.store()) clip.moveFilesToDeleted(true);
    model_.peaksCache.erase(clip.id);
    model_.clipExport().exports().invalidate(clip.id);

    std::optional<QUuid> next;
    if (wasVisible) visible.removeAt(place);
    // The clip that moves up into the freed place is selected, or the new last one: deleting the
    // second of three visible clips selects the third. If the clip was filtered out or was the
    // only one visible, the full list is used in the same way.
    if (wasVisible && !visible.isEmpty()) next = visible[std::min(place, visible.size() - 1)].id;
    else if (index < model_.recordings().size()) next = model_.recordings()[index].id;
    else if (!model_.recordings().isEmpty()) next = model_.recordings().back().id;
    model_.setSelectedID(next);

    model_.history()->push(Change{Change::Delete{clip, index}});
    model_.showUndoToast(QStringLiteral("Moved to Trash"), clip.title,
                  QStringLiteral("Moved ") + clip.title + QStringLiteral(" to Trash") + undoHint);
}

void ClipEdits::crop() {
    const Recording* selected = model_.selectedRecordingPointer();
    if (model_.take().isRecording() || !selected || spansWholeClip(*selected)) return;
    const Recording before = *selected;
    model_.popups().closePopup();
    model_.playback().stop();
    // Made before the crop, while the handles still mark the range that is kept.
    const QString label = keptRangeLabel(before);
    const Recording cropped = before.croppedToHandles();
    model_.commitRecording(cropped);
    model_.clipExport().exports().invalidate(cropped.id);
    model_.history()->push(Change{Change::Update{before, cropped, QStringLiteral("Crop")}});
    model_.showUndoToast(QStringLiteral("Cropped"), before.title,
                  QStringLiteral("Cropped ") + before.title + QStringLiteral(" to ") + label + undoHint);
}

// Copies the kept range into a clip of its own and leaves the source as it is. The audio is copied
// before the model changes, so a failure leaves the list and the history untouched.
void ClipEdits::saveAsNewClip() {
    model_.popups().closePopup();
    const Recording* selected = model_.selectedRecordingPointer();
    if (model_.take().isRecording() || !selected || spansWholeClip(*selected)) return;
    const Recording source = *selected;
    const int index = model_.indexOf(source.id);
    if (index < 0) return;
    model_.playback().stop();
    const QString label = keptRangeLabel(source);

    // Start and length in seconds: handles at 0.25 and 0.75 in a 20 second clip take 10 seconds
    // from second 5.
    Recording made = source.excerpt(source.inF * source.duration, (source.outF - source.inF) * source.duration);
    made.id = QUuid::createUuid();
    made.title = source.title + u' ' + label;
    // The new master holds only the copied region, so the source's full take, crop and file names
    // don't apply to it. addPeaksOfRegion fills in the peaks if it can.
    made.fullTake.reset();
    made.cropStart = 0;
    made.cropEnd.reset();
    made.masterFile = fileName(made.id, QStringLiteral(".caf"));
    made.peaksFile.reset();
    made.masterPeak.reset();

    const auto master = fileInFolder(recordingsFolder(), source.masterFile);
    if (master && QFileInfo::exists(*master)) {
        // A cropped clip's master may still hold its full take.
        const double start = source.cropStart + source.inF * source.duration;
        // Seconds in the master: with cropStart 5 and a 20 second clip, handles at 0.25 and 0.75
        // give 10 to 20.
        const double end = source.cropStart + source.outF * source.duration;
        double rate = 0;
        try {
            rate = copyRegionIntoLibrary(*master, made.masterFile, start, end);
        } catch (const NewClipFailure& failure) {
            model_.presentError(cantMakeClip, failure.description);
            return;
        }
        addPeaksOfRegion(source, made, rate, start, end);
    } else {
        // Without a master there is no audio to copy; the new clip takes over the source's seed
        // for its placeholder waveform.
        inheritMockSeed(made.id, source.id);
    }

    // Directly after the source in the full list, whatever the filter shows.
    const int at = index + 1;
    model_.insertRecording(at, made);
    model_.history()->push(Change{Change::Add{made, at, source.id}});
    model_.queueStaleAnalysis();
    model_.take().setJustAddedID(made.id);
    model_.setScrollTarget(made.id);
    model_.take().markJustAddedLater();
    model_.showUndoToast(QStringLiteral("New clip"), made.title, QStringLiteral("New clip ") + made.title + undoHint);
}

// The new clip's peaks are the source's over seconds [start, end) of the master. A peaks file holds
// one value per bucket of round(rate / 200) frames, which is not exactly 200 a second at every rate,
// so the slice follows the real bucket size or a long clip's waveform would drift.
void ClipEdits::addPeaksOfRegion(const Recording& source, Recording& made, double rate, double start, double end) {
    const auto path = source.peaksURL();
    // Leaving early is no failure: the clip is still added, only without peaks and masterPeak.
    if (!path || !(rate > 0)) return;
    std::optional<std::vector<float>> values;
    if (const auto cached = model_.peaksCache.find(source.id); cached != model_.peaksCache.end() && cached->second)
        values = cached->second;
    else values = readPeaks(*path);
    if (!values) return;
    // At 22050 Hz a bucket has 110 frames, which makes 200.45 values a second; counting with 200
    // would be some 270 values off after ten minutes.
    const double perSecond = rate / static_cast<double>(Analyzer::bucketFrames(rate));
    const auto n = static_cast<std::int64_t>(values->size());
    const std::int64_t lo = std::clamp<std::int64_t>(roundedIndex(start * perSecond), 0, n);
    // lo lies in 0 to n and hi in lo to n, so the slice never reaches past the data; a region
    // beyond the peaks gives an empty one.
    const std::int64_t hi = std::min(std::max(roundedIndex(end * perSecond), lo), n);
    const std::span<const float> slice(values->data() + lo, static_cast<std::size_t>(hi - lo));
    // Set before the write, so the loudness gain has its peak even if the file can't be written.
    if (!slice.empty()) made.masterPeak = *std::max_element(slice.begin(), slice.end());
    const QString name = fileName(made.id, QStringLiteral(".peaks"));
    try {
        writePeaks(peaksFolder() + u'/' + name, slice);
        // Only after a successful write, so that the clip doesn't name a file that isn't there.
        made.peaksFile = name;
    } catch (const std::exception&) {
        // The clip goes on without peaks; its waveform shows what it can.
    }
}

void ClipEdits::restoreFullTake() {
    const Recording* selected = model_.selectedRecordingPointer();
    if (model_.take().isRecording() || !selected || !selected->hasFullTake()) return;
    // Keeps the cropped state, which the history needs as the one to go back to.
    const Recording before = *selected;
    model_.popups().closePopup();
    model_.playback().stop();
    const Recording restored = before.restoringFullTake();
    model_.commitRecording(restored);
    model_.clipExport().exports().invalidate(restored.id);
    model_.history()->push(Change{Change::Update{before, restored, QStringLiteral("Restore")}});
    model_.queueStaleAnalysis();
}

}  // namespace kiv
