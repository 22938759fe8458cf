#pragma once

#include "app/handle_kind.h"
#include "app/model_task.h"
#include "library/recording.h"
#include "library/trim_rules.h"
#include "library/wave_axis.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>
#include <utility>

namespace kiv {

class AppModel;
class ModifierKeyWatch;

// Editing the selected clip (AppModel.edits): the trim handles and their drags, key steps and beat
// highlight, auto-trim, the zoom window, normalizing, the key and tempo swaps, and the edits that make,
// cut or remove clips (crop, save as new clip, restore the full take, delete). Every edit that changes
// a clip leaves one undo record; timers run on the model's clock.
class ClipEdits final : public QObject {
    Q_OBJECT
    // The beat under a moved handle, or null.
    Q_PROPERTY(QVariant highlightedBeat READ highlightedBeatForViews NOTIFY highlightedBeatChanged)
    Q_PROPERTY(bool stepFlash READ stepFlash NOTIFY stepFlashChanged)
    Q_PROPERTY(bool movingFreely READ movingFreely NOTIFY movingFreelyChanged)
    // [lower, upper] clip fractions, or null when not zoomed.
    Q_PROPERTY(QVariant zoomWindow READ zoomWindowForViews NOTIFY zoomWindowChanged)
    Q_PROPERTY(bool selectingSpan READ selectingSpan NOTIFY selectingSpanChanged)

public:
    using ZoomWindow = std::pair<double, double>;  // a closed range of clip fractions

    // The last position of a handle drag, kept to apply it again when a modifier key changes.
    struct LastDrag {
        TrimRules::Handle handle = TrimRules::Handle::start;
        double fraction = 0;
        std::optional<WaveAxis> axis;
        bool operator==(const LastDrag&) const = default;
    };
    // Where a handle may go with respect to the other one: allowed, and the bound itself.
    struct HandleLimit {
        bool allowed = false;
        double limit = 0;
    };

    explicit ClipEdits(AppModel& model);
    ~ClipEdits() override;
    ClipEdits(const ClipEdits&) = delete;
    ClipEdits& operator=(const ClipEdits&) = delete;

    // MARK: Observed state

    std::optional<int> highlightedBeat() const { return highlightedBeat_; }
    void setHighlightedBeat(std::optional<int> beat);
    bool stepFlash() const { return stepFlash_; }
    void setStepFlash(bool on);
    bool movingFreely() const { return movingFreely_; }
    void setMovingFreely(bool on);
    const std::optional<ZoomWindow>& zoomWindow() const { return zoomWindow_; }
    void setZoomWindow(std::optional<ZoomWindow> window);
    bool selectingSpan() const { return selectingSpan_; }
    void setSelectingSpan(bool on);
    const std::optional<TrimRules::DragSession>& trimDrag() const { return trimDrag_; }
    void setTrimDrag(std::optional<TrimRules::DragSession> drag);
    std::optional<TrimRules::Handle> debugDraggingHandle() const { return debugDraggingHandle_; }
    void setDebugDraggingHandle(std::optional<TrimRules::Handle> handle);
    const std::optional<LastDrag>& lastDrag() const { return lastDrag_; }
    void setLastDrag(std::optional<LastDrag> drag);
    const std::optional<Recording>& dragStartRecording() const { return dragStartRecording_; }
    void setDragStartRecording(std::optional<Recording> clip);
    // The handle being dragged, by a drag or the debug setting; None without one.
    HandleKind::Handle draggingHandle() const;

    // MARK: Trim handles

    static HandleLimit inHandleLimit(const Recording& clip, double fraction);
    static HandleLimit outHandleLimit(const Recording& clip, double fraction);
    static Recording autoTrimHandles(const Recording& clip, bool on);
    // One move of a dragged handle; `free` (Ctrl held) ignores the beat grid.
    void dragHandle(TrimRules::Handle handle, bool free, std::optional<WaveAxis> axis, double fraction);
    void dragSpan(bool free, std::optional<WaveAxis> axis, double from, double to);
    // The drag is over: one undo record for it. Safe to call again (focus lost, then the gesture ends).
    Q_INVOKABLE void endDrag();
    void stepHandle(TrimRules::Handle handle, bool forward, bool free, std::optional<WaveAxis> axis);
    Q_INVOKABLE void toggleAutoTrim(bool on);
    // QML forms. axis: {count, scale, origin}, or null for the default axis; HandleKind.None does nothing.
    Q_INVOKABLE void dragHandle(kiv::HandleKind::Handle handle, bool free, const QVariant& axis, double fraction);
    Q_INVOKABLE void dragSpan(bool free, const QVariant& axis, double from, double to);
    Q_INVOKABLE void stepHandle(kiv::HandleKind::Handle handle, bool forward, bool free, const QVariant& axis);

    // MARK: Zoom window

    // The fraction range the unzoomed waveform shows.
    ZoomWindow baseWindow(const Recording& clip) const;
    Q_INVOKABLE QVariantList baseWindow() const;  // of the selected clip; empty without one
    // Zooms around the playhead when it is in view, else around the middle.
    Q_INVOKABLE void zoom(double factor);
    void zoomAround(std::optional<double> anchor, int barCount, double factor);
    // QML form: (anchor or null, factor, barCount) as the views pass them.
    Q_INVOKABLE void zoomAround(const QVariant& anchor, double factor, int barCount);
    Q_INVOKABLE void panZoomWindow(double delta);  // in widths of the window
    Q_INVOKABLE void moveZoomWindow(double start);
    Q_INVOKABLE void setZoomWindowEdges(int barCount, double p, double q);

    // MARK: Clip edits

    Q_INVOKABLE void applyNormalize(bool on);
    Q_INVOKABLE void swapKey();
    Q_INVOKABLE void swapTempo();
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void crop();
    Q_INVOKABLE void saveAsNewClip();
    Q_INVOKABLE void restoreFullTake();
    // The handles sit within 0.0005 of the clip's ends: crop and save as new clip do nothing.
    static bool spansWholeClip(const Recording& clip);
    // "a–b", the kept range counted from where the sound starts.
    static QString keptRangeLabel(const Recording& clip);

    QVariant highlightedBeatForViews() const;
    QVariant zoomWindowForViews() const;

Q_SIGNALS:
    void highlightedBeatChanged();
    void stepFlashChanged();
    void movingFreelyChanged();
    void zoomWindowChanged();
    void selectingSpanChanged();
    void trimDragChanged();
    void debugDraggingHandleChanged();
    void lastDragChanged();
    void dragStartRecordingChanged();

private:
    // The axis of the unzoomed 133-bar strip, for callers that give none.
    WaveAxis defaultAxis(const Recording& clip) const;
    void installModifierMonitor();
    void modifierFlagsChanged(bool ctrlHeld);
    void applyTrimToPlayback();
    void clearBeatFlash();
    // Gives the new clip the source's peaks of seconds [start, end) of the master, when it has any.
    void addPeaksOfRegion(const Recording& source, Recording& made, double rate, double start, double end);

    AppModel& model_;
    std::optional<int> highlightedBeat_;
    bool stepFlash_ = false;
    bool movingFreely_ = false;
    std::optional<ZoomWindow> zoomWindow_;
    bool selectingSpan_ = false;
    std::optional<TrimRules::DragSession> trimDrag_;
    std::optional<TrimRules::Handle> debugDraggingHandle_;
    std::optional<LastDrag> lastDrag_;
    std::optional<Recording> dragStartRecording_;
    std::optional<ModelTask> beatFlashTask_;
    std::unique_ptr<ModifierKeyWatch> modifierMonitor_;  // while a handle is dragged
};

}  // namespace kiv
