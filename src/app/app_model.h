#pragma once

#include "analysis/analyzer.h"
#include "app/app_model_types.h"
#include "app/app_services.h"
#include "app/clip_list.h"
#include "app/clip_search.h"
#include "app/handle_kind.h"
#include "app/inputs.h"
#include "app/launch_library.h"
#include "app/live_levels.h"
#include "app/model_task.h"
#include "app/playback.h"
#include "app/playhead.h"
#include "app/popup_items.h"
#include "app/source_popup_layout.h"
#include "app/take_start.h"
#include "app/toasts.h"
#include "app/undo_history.h"
#include "audio/capture_target.h"
#include "audio/mic_device.h"
#include "library/export/export_cache.h"
#include "library/export/export_format.h"
#include "library/export/export_quality.h"
#include "library/import/file_import.h"
#include "library/import/file_labels.h"
#include "library/library_store.h"
#include "library/recording.h"
#include "library/source_choice.h"
#include "library/trim_rules.h"
#include "library/wave_axis.h"
#include "platform/core/clock.h"
#include "platform/desktop/file_panels.h"
#include "platform/desktop/sharing_service.h"

#include <QFuture>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kiv {

class AlertPresenter;
class ClipPlayer;
class ExportCache;
class FileManager;
class LiveAudio;
class LiveReader;
class ModifierKeyWatch;
class Pasteboard;
class Recorder;
class SongPlayer;
class SerialQueue;
class UserDefaults;

// The one model of the application: the clip library, the settings, the selection, the take, playback,
// popups, toasts and undo. It lives on the main thread; views read its properties and call its
// operations, and every timer it starts runs on the injected clock.
//
// Observation rules. A whole-value assignment (setX) notifies xChanged only when the value really
// changed; records compare field by field and NaN never equals anything, so it counts as a change. A
// change in place (a field of the take, one clip of the library, a counter) always notifies. A setting
// writes its user-defaults key on every assignment, also of an equal value. Task handles, caches,
// instants and queues are plain fields and notify nobody.
//
// Layout. A concern that stands on its own is a QObject of its own, owned by the model and shown as a
// CONSTANT property with its own properties, signals and commands (playhead, liveLevels, history,
// toasts, playback, inputs): views bind to `AppModel.history.canUndo`, not to a flat namespace. The rest is still
// grouped by concern under "MARK:" headings, each group implemented in the file its heading names,
// until it moves out the same way. State comes in three kinds: observed state (a private field, a
// getter, a setX that follows the rules above and an xChanged signal, plus a Q_PROPERTY in a
// QML-friendly form when a view reads it), plain unobserved fields (public, under "Unobserved
// state"), and the owned components. Nested value types live in app_model_types.h.
class AppModel final : public QObject {
    Q_OBJECT

    // Library, selection and search.
    Q_PROPERTY(QVariantList recordings READ recordingsForViews NOTIFY recordingsChanged)
    Q_PROPERTY(QVariantList filteredRecordings READ filteredRecordingsForViews NOTIFY filteredRecordingsChanged)
    Q_PROPERTY(QString selectedID READ selectedIDText WRITE selectIDText NOTIFY selectedIDChanged)
    Q_PROPERTY(QVariant selectedRecording READ selectedRecordingForViews NOTIFY selectedRecordingChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY takeChanged)
    // Settings.
    Q_PROPERTY(QString exportFormat READ exportFormatWord WRITE setExportFormatWord NOTIFY exportFormatChanged)
    Q_PROPERTY(bool autoTrim READ autoTrim WRITE setAutoTrim NOTIFY autoTrimChanged)
    Q_PROPERTY(bool listHidden READ listHidden WRITE setListHidden NOTIFY listHiddenChanged)
    Q_PROPERTY(bool listPeeking READ listPeeking WRITE setListPeeking NOTIFY listPeekingChanged)
    Q_PROPERTY(bool listAutoHidden READ listAutoHidden WRITE setListAutoHidden NOTIFY listAutoHiddenChanged)
    Q_PROPERTY(bool showsInMenuBar READ showsInMenuBar WRITE setShowsInMenuBar NOTIFY showsInMenuBarChanged)
    Q_PROPERTY(bool normalizeOn READ normalizeOn WRITE setNormalizeOn NOTIFY normalizeOnChanged)
    Q_PROPERTY(QString exportQuality READ exportQualityWord WRITE setExportQualityWord NOTIFY exportQualityChanged)
    Q_PROPERTY(bool settingsOpen READ settingsOpen WRITE setSettingsOpen NOTIFY settingsOpenChanged)
    // The take.
    Q_PROPERTY(QString justAddedID READ justAddedIDText NOTIFY justAddedIDChanged)
    Q_PROPERTY(QString landedID READ landedIDText NOTIFY landedIDChanged)
    Q_PROPERTY(int recordingStarts READ recordingStarts NOTIFY recordingStartsChanged)
    Q_PROPERTY(int recordingStops READ recordingStops NOTIFY recordingStopsChanged)
    Q_PROPERTY(bool isFinishingTake READ isFinishingTake NOTIFY isFinishingTakeChanged)
    Q_PROPERTY(bool othersPlayedDuringTake READ othersPlayedDuringTake NOTIFY othersPlayedDuringTakeChanged)
    // Playback.
    Q_PROPERTY(kiv::Playhead* playhead READ playhead CONSTANT)
    Q_PROPERTY(kiv::LiveLevels* liveLevels READ liveLevels CONSTANT)
    // Renaming, popups, toasts.
    Q_PROPERTY(QString editingRow READ editingRowText NOTIFY editingChanged)
    Q_PROPERTY(bool editingTitle READ editingTitle NOTIFY editingChanged)
    Q_PROPERTY(QString draftTitle READ draftTitle WRITE setDraftTitle NOTIFY draftTitleChanged)
    Q_PROPERTY(kiv::PopupKind::Popup popup READ popupForViews NOTIFY popupChanged)
    Q_PROPERTY(QVariant popupHighlight READ popupHighlightForViews NOTIFY popupHighlightChanged)
    Q_PROPERTY(QPointF clipMenuPoint READ clipMenuPoint NOTIFY clipMenuPointChanged)
    Q_PROPERTY(QVariant fileDropHold READ fileDropHoldForViews NOTIFY fileDropHoldChanged)
    Q_PROPERTY(QString fileBeingAnalyzed READ fileBeingAnalyzedText NOTIFY fileBeingAnalyzedChanged)
    // Export feedback.
    Q_PROPERTY(bool copyFlash READ copyFlash NOTIFY copyFlashChanged)
    Q_PROPERTY(bool saveFlash READ saveFlash NOTIFY saveFlashChanged)
    Q_PROPERTY(int copyCount READ copyCount NOTIFY copyCountChanged)
    Q_PROPERTY(QVariant exportWait READ exportWaitForViews NOTIFY exportWaitChanged)
    Q_PROPERTY(bool dragReadyShown READ dragReadyShown NOTIFY dragReadyShownChanged)
    Q_PROPERTY(QString draggingFileName READ draggingFileNameText NOTIFY draggingFileNameChanged)
    // The list.
    Q_PROPERTY(int searchFocusRequest READ searchFocusRequest NOTIFY searchFocusRequestChanged)
    Q_PROPERTY(QString scrollTarget READ scrollTargetText WRITE setScrollTargetText NOTIFY scrollTargetChanged)
    Q_PROPERTY(int scrollToTop READ scrollToTop NOTIFY scrollToTopChanged)
    Q_PROPERTY(bool isSearchFocused READ isSearchFocused WRITE setIsSearchFocused NOTIFY isSearchFocusedChanged)
    // Trim handles and zoom.
    Q_PROPERTY(QVariant highlightedBeat READ highlightedBeatForViews NOTIFY highlightedBeatChanged)
    Q_PROPERTY(bool stepFlash READ stepFlash NOTIFY stepFlashChanged)
    Q_PROPERTY(bool movingFreely READ movingFreely NOTIFY movingFreelyChanged)
    Q_PROPERTY(QVariant zoomWindow READ zoomWindowForViews NOTIFY zoomWindowChanged)
    Q_PROPERTY(bool selectingSpan READ selectingSpan NOTIFY selectingSpanChanged)
    // The concerns of their own.
    Q_PROPERTY(kiv::UndoHistory* history READ history CONSTANT)
    Q_PROPERTY(kiv::Toasts* toasts READ toasts CONSTANT)
    Q_PROPERTY(kiv::Playback* playback READ playbackForViews CONSTANT)
    Q_PROPERTY(kiv::Inputs* inputs READ inputsForViews CONSTANT)

public:
    using Take = AppTake;
    using Editing = kiv::Editing;
    using UndoToast = kiv::UndoToast;
    using ExportWait = kiv::ExportWait;
    using Change = kiv::Change;
    using Popup = kiv::Popup;
    using PlaybackState = kiv::PlaybackState;
    using ClipMenuItem = kiv::ClipMenuItem;
    using SilentTakeNote = kiv::SilentTakeNote;
    using Playhead = kiv::Playhead;
    using LiveLevels = kiv::LiveLevels;
    using ZoomWindow = std::pair<double, double>;  // a closed range of clip fractions

    // The last position of a handle drag, kept to apply it again when a modifier key changes.
    struct LastDrag {
        TrimRules::Handle handle = TrimRules::Handle::start;
        double fraction = 0;
        std::optional<WaveAxis> axis;
        bool operator==(const LastDrag&) const = default;
    };
    // A chord click waiting to see whether a second click follows.
    struct PendingChordClick {
        int index = 0;
        std::optional<QUuid> clip;
        bool operator==(const PendingChordClick&) const = default;
    };
    // The render an export wait is waiting for (its key lives with the export code).
    struct Waiting {
        QUuid token;
        ExportWait::Kind kind = ExportWait::Kind::preparing;
        bool operator==(const Waiting&) const = default;
    };

    AppModel(QList<Recording> recordings, std::optional<LibraryStore> store, AppServices services,
             QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // MARK: Launch and library saving (app_model_launch.cpp, app_model_library.cpp)

    // Reads library.json on the shared pool, so that the caller can do other launch work meanwhile.
    static QFuture<LaunchLibrary> readLibraryAtLaunch();
    // Loads library.json, makes the model and repairs what an earlier run left behind.
    static std::unique_ptr<AppModel> makeAtLaunch(AppServices services, QObject* parent = nullptr);
    // The same with the library already read.
    static std::unique_ptr<AppModel> makeAtLaunch(LaunchLibrary library, AppServices services,
                                                  QObject* parent = nullptr);
    void finalizeFullTakes();
    void checkMasterFiles();
    void queueStaleAnalysis();
    void fillMissingMasterPeaks();
    void recoverOrphanTakes();
    // Cleans export renders of earlier runs off the main thread; the model waits for it when it goes.
    void purgeExportCacheAtLaunch();
    // Copies the clips for the first save on the pool, while the window is still being made.
    void primeSavedClips();
    // The .caf files of Recordings that no clip names, in listing order.
    QStringList orphanTakeFiles() const;
    // Restarts the 0.5 s debounced save of library.json; nothing without a store.
    void scheduleLibrarySave();
    // Cancels the pending save and writes library.json now, waiting for it (at quit).
    void saveLibraryNow();
    // Replaces the clip with the same id and restarts the save; nothing when no clip has that id.
    void commitRecording(const Recording& clip);
    // Changes the clip with that id in place and restarts the save; nothing when no clip has it.
    void updateRecording(const QUuid& id, const std::function<void(Recording&)>& change);
    // Inserts a new clip at the top, shifts undo records, selects it and marks it as landed.
    void insertNewRecording(const Recording& clip);
    // Appends clips to the analysis queue and starts the runner when none runs.
    void enqueueAnalysis(const std::vector<QUuid>& ids);

    // MARK: Interrupted takes (app_model_orphans.cpp)

    // Turns take files left by an interrupted run into clips, or moves them to Deleted.
    void adoptOrphanTakes(const QStringList& files);
    void adoptOrphanTake(const QString& file, const std::optional<Analyzer::Analysis>& scan);

    // MARK: Errors and questions (app_model_alerts.cpp)

    // Writes "KIV: <title>: <description>" to the console and shows the alert with a single "OK".
    void presentError(const QString& title, const QString& description);
    AlertPresenter& alerts() const { return *alerts_; }

    // MARK: State (app_model_state.cpp)

    Q_INVOKABLE void closePopup();
    Q_INVOKABLE void zoom(double factor);
    Q_INVOKABLE void applyNormalize(bool on);
    // The fraction range the unzoomed waveform shows.
    ZoomWindow baseWindow(const Recording& clip) const;
    void zoomAround(std::optional<double> anchor, int barCount, double factor);

    // MARK: Search, selection and renaming (app_model_selection.cpp)

    // The clips that match the query, in library order (all of them, shared, for an empty query).
    QList<Recording> filteredRecordings() const;
    // The same clips read in place, without copies: for whatever runs on every keystroke.
    FilteredClips filteredClips() const;
    static QSet<QString> titleWords(const QString& title);
    Q_INVOKABLE void select(const QUuid& id);
    Q_INVOKABLE void moveSelection(int by);
    Q_INVOKABLE void selectFirstClip();
    Q_INVOKABLE void beginRename(const QUuid& id);
    Q_INVOKABLE void commitRename();
    void renameRecording(const QUuid& id, const QString& title);
    void setTrimEdge(const QUuid& id, TrimRules::Handle handle, double fraction);
    void pushUpdateIfChanged(const Recording& before, const QString& action);

    // MARK: Commands (app_model_commands.cpp)

    bool isRecording() const { return take_.has_value(); }
    std::optional<Recording> selectedRecording() const;
    const Recording* selectedRecordingPointer() const;
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE bool canExportChords() const;
    Q_INVOKABLE void find();
    Q_INVOKABLE void toggleList();
    // Whether the clip's master file is in Recordings.
    bool hasAudio(const Recording& clip) const;

    // MARK: Undo (app_model_undo.cpp)

    UndoHistory* history() const { return history_; }
    // Applies an undo or redo record to the library (UndoHistory moves the records).
    void applyChange(const Change& change, UndoDirection direction);
    Q_INVOKABLE void swapKey();
    Q_INVOKABLE void swapTempo();
    // Shows an undo toast with its announcement (the edits that have one call it).
    void showUndoToast(const QString& title, const QString& detail, const QString& announcement);

    // MARK: Toasts and new-clip marks (app_model_toasts.cpp)

    Toasts* toasts() const { return toasts_; }
    void clearJustAddedLater();  // landedID, 0.7 s after a clip lands
    void markJustAddedLater();   // justAddedID, 0.6 s after a clip made from a crop

    // MARK: Waveform bars (app_model_waveform.cpp)

    std::vector<double> waveformBars(const Recording& clip, const WaveAxis& axis);
    // The clip's peaks: cached, else read from its peaks file and cached; none when missing or unreadable.
    // Peaks that are missing, unreadable, empty or shorter than the clip are rebuilt from the master in
    // the background, once a run; peaksReady follows.
    std::optional<std::vector<float>> clipPeaks(const Recording& clip);

    // MARK: Clip edits (app_model_edits.cpp)

    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void crop();
    Q_INVOKABLE void saveAsNewClip();
    Q_INVOKABLE void restoreFullTake();
    // The handles sit within 0.0005 of the clip's ends: crop and save as new clip do nothing.
    static bool spansWholeClip(const Recording& clip);
    // "a–b", the kept range counted from where the sound starts.
    static QString keptRangeLabel(const Recording& clip);
    // Gives the new clip the source's peaks of seconds [start, end) of the master, when it has any.
    void addPeaksOfRegion(const Recording& source, Recording& made, double rate, double start, double end);

    // MARK: Playback (playback.h) and chord clicks (app_model_chords.cpp)

    Playback& playback() const { return *playback_; }
    Playback* playbackForViews() const { return playback_; }
    // A click plays the chord alone after 250 ms, unless a second click on it keeps it instead.
    Q_INVOKABLE void chordClicked(int index);
    Q_INVOKABLE void keepChord(int index);
    void playChordAfterClickDelay(int index, std::optional<QUuid> clip);

    // MARK: Popups and the clip menu (app_model_popups.cpp)

    Q_INVOKABLE void togglePopup(kiv::PopupKind::Popup popup);
    Q_INVOKABLE void openClipMenu(QPointF point);
    std::vector<ClipMenuItem> clipMenuItems() const;
    bool exportItemEnabled(ExportPopup::Item item) const;
    Q_INVOKABLE bool exportItemEnabled(int item) const;
    // The keyboard-reachable items of the open popup.
    Q_INVOKABLE int popupItemCount() const;
    Q_INVOKABLE void moveHighlight(int step);
    Q_INVOKABLE void activateHighlighted();
    void runShareItem(SharePopup::Item item);
    Q_INVOKABLE void runShareItem(int item);
    // Keeps the source popup's highlight on the same row when its lists change under it.
    void keepSourceHighlight();
    SourcePopupLayout sourcePopupLayout() const {
        return {static_cast<int>(inputs_->sourceApps().size()), static_cast<int>(inputs_->micDevices().size())};
    }

    // MARK: Row menu (app_model_row_menu.cpp)

    Q_INVOKABLE void openRowMenu(const QUuid& id, QPointF point);
    void performRowMenuItem(RowMenuItem item, const QUuid& id);
    Q_INVOKABLE void performRowMenuItem(int item, const QUuid& id);

    // MARK: Trim handles and zoom window (app_model_trim.cpp)

    // Where a handle may go with respect to the other one: allowed, and the bound itself.
    struct HandleLimit {
        bool allowed = false;
        double limit = 0;
    };
    static HandleLimit inHandleLimit(const Recording& clip, double fraction);
    static HandleLimit outHandleLimit(const Recording& clip, double fraction);
    // The axis of the unzoomed 133-bar strip, for callers that give none.
    WaveAxis defaultAxis(const Recording& clip) const;
    // One move of a dragged handle; `free` (Ctrl held) ignores the beat grid.
    void dragHandle(TrimRules::Handle handle, bool free, std::optional<WaveAxis> axis, double fraction);
    void dragSpan(bool free, std::optional<WaveAxis> axis, double from, double to);
    // The drag is over: one undo record for it. Safe to call again (focus lost, then the gesture ends).
    Q_INVOKABLE void endDrag();
    void stepHandle(TrimRules::Handle handle, bool forward, bool free, std::optional<WaveAxis> axis);
    Q_INVOKABLE void toggleAutoTrim(bool on);
    static Recording autoTrimHandles(const Recording& clip, bool on);
    Q_INVOKABLE void panZoomWindow(double delta);  // in widths of the window
    Q_INVOKABLE void moveZoomWindow(double start);
    Q_INVOKABLE void setZoomWindowEdges(int barCount, double p, double q);
    void installModifierMonitor();
    void modifierFlagsChanged(bool ctrlHeld);
    void applyTrimToPlayback();
    void clearBeatFlash();
    // QML forms. handle: 0 the in handle, 1 the out handle; axis: {count, scale, origin}, or null for the
    // default axis. zoomAround takes (anchor or null, factor, barCount) as the views pass them.
    Q_INVOKABLE void dragHandle(kiv::HandleKind::Handle handle, bool free, const QVariant& axis, double fraction);
    Q_INVOKABLE void dragSpan(bool free, const QVariant& axis, double from, double to);
    Q_INVOKABLE void stepHandle(kiv::HandleKind::Handle handle, bool forward, bool free, const QVariant& axis);
    Q_INVOKABLE void zoomAround(const QVariant& anchor, double factor, int barCount);
    Q_INVOKABLE QVariantList baseWindow() const;  // of the selected clip; empty without one
    // MARK: Export requests and the export wait (app_model_export.cpp)

    // Runs `completion` with the clip's export file in the current format and whether the user watched
    // a wait for it: at once when the file is ready, else after a background render (behind the export
    // wait when the kept region is longer than 20 s). A missing master file is reported.
    using ExportCompletion = std::function<void(const QString& file, bool waited)>;
    void exportThen(const Recording& recording, bool handOut, ExportWait::Kind kind, ExportCompletion completion);
    // The export file now. Not for a drag: renders on this thread when needed and reports a failure.
    // For a drag: a handed-out file when one is ready, else none while it renders (app_model_drag.cpp).
    std::optional<QString> exportFile(const Recording& recording, bool forDrag);
    QUuid beginExportWait(ExportWait::Kind kind, const Recording& recording, const ExportCache::Key& key);
    // True when the wait was in force and its overlay was on screen and unfinished.
    bool endExportWait(const QUuid& token, bool success);
    // Calls `done` once every export started by exportThen has ended; what still runs after 10 s is
    // cancelled, leaving no file.
    void waitForExports(std::function<void()> done);
    // Tidies the cache for the clip and renders its export ahead of time (the player's clip).
    void prepareExport(const Recording& recording);
    Q_INVOKABLE void prepareExport(const QString& clipID);
    // Tells the user that the clip's master file is missing, so no export can be made.
    void reportMissingAudio(const Recording& recording);

    // MARK: Saving clips and chords (app_model_save.cpp)

    Q_INVOKABLE void exportAudio();
    Q_INVOKABLE void exportChordsMIDI();
    Q_INVOKABLE void exportAudioAndMIDI();
    // The save panel's request: the name, the start folder and the suffix the file is given.
    SavePanelRequest makeSavePanel(const QString& name, const QString& suffix) const;
    Recording latestVersion(const Recording& recording) const;
    void saveClip(const Recording& recording, const QString& target);
    QUuid claimSaveTarget(const QString& target);
    bool ownsSaveTarget(const QUuid& token, const QString& target);
    void saveClipAndChords(const QString& file, const QUuid& token, const QString& target, const QByteArray& midiData);
    bool confirmReplace(const QString& path);
    // Puts a copy of `source` at `destination` in one step: the old file stays whole until it is replaced.
    static void copyReplacingAtomically(const QString& destination, const QString& source);
    void flashSaved();

    // MARK: Copy, share and reveal (app_model_share.cpp)

    Q_INVOKABLE void copyClip();
    Q_INVOKABLE void showInFinder();
    void revealExport(const Recording& recording);
    void shareExport(const Recording& recording, SharingService::Kind item);
    void shareFile(const QString& file, SharingService::Kind item);
    void flashCopied(bool counted);

    // MARK: Drag-out (app_model_drag.cpp)

    // The row's request on each mouse movement of a drag: the handed-out file, or "" while none is ready.
    Q_INVOKABLE QString exportFileForDrag(const QString& clipID);
    void finishDragWait(const QUuid& token, bool ready);
    Q_INVOKABLE void dragStarted(const QString& fileName);

    // MARK: Dropped-file import (app_model_import.cpp)

    // Whether the file lies inside the export cache or the handed-out folder.
    static bool isOwnExport(const QString& path);
    // The audio files the dropped items stand for, folders opened one level.
    static QStringList audioFilesIn(const QStringList& paths);
    // What held items amount to: none when nothing is acceptable, else the count (none: not known).
    static std::optional<FileDropHold> dropHold(const QStringList& paths);
    // QML: null when nothing is acceptable, else {count, text}.
    Q_INVOKABLE QVariant dropHold(const QList<QUrl>& urls) const;
    Q_INVOKABLE void acceptDrop(const QList<QUrl>& urls);
    void acceptDrop(const QStringList& paths);
    void addDroppedFile(const FileImport::Master& master, const QUuid& id, const QString& title,
                        const FileLabels& labels);
    static QString noSpaceMessage(const QStringList& names);
    // MARK: Starting a take (app_model_take.cpp)

    // Starts a take: nothing while one exists. The capture itself starts on the capture queue.
    void startRecording(bool withSong, UsageHow how);
    Q_INVOKABLE void startRecording() { startRecording(false, UsageHow::window); }
    // Plays the demo song, then records it.
    Q_INVOKABLE void tryWithSong();
    // Ends the take for keeping; `then` runs once the finishing has ended, on every path.
    void stopAndKeep(std::function<void()> then);
    Q_INVOKABLE void stopAndKeep() { stopAndKeep({}); }
    // The take's elapsed seconds now (0 before its first audio, pauses left out).
    double takeElapsed(const Take& take) const;
    // The take file of a take: Recordings/<ID>.caf.
    static QString takeFileURL(const QUuid& id);
    void playRecordSound(bool start, int count);
    // Stops the demo song on the take thread (stopping blocks while its stream closes).
    void stopSongOffMainThread();

    // MARK: The capture task and the recorder's callbacks (app_model_take_capture.cpp)

    // Starts the recorder for the take on the capture queue; `startTask` gives whether it started.
    void beginCapture(const Take& take, const CaptureTarget& target, const QString& url);
    void recorderStopped(const QUuid& takeID, const QString& reason);
    void takeAudioStarted(const QUuid& takeID);
    void takeLevelArrived(const QUuid& takeID, double level);
    void startSongEndWatch(const QUuid& takeID);
    void countRecordingFailure(const QString& step, std::optional<std::int32_t> status);
    // Whether the model's take is the one with this id.
    bool isCurrentTake(const QUuid& takeID) const { return take_ && take_->id == takeID; }
    void watchSongTakeEnd(ModelTask task, const QUuid& takeID);

    // MARK: A running take (app_model_take_running.cpp)

    Q_INVOKABLE void togglePause();
    // Ends the take without keeping it; `count` records "recording_discarded".
    Q_INVOKABLE void discardTake(bool count = true);
    void startNoAudioWatchdog(const QUuid& takeID);
    void startOthersPlayingCheck(const CaptureTarget& target, const QUuid& takeID);
    void startTitlePoll(const QUuid& takeID);
    void startSourceRefresh(const QUuid& takeID, const QString& bundleID);
    void startLiveReadings(const QUuid& takeID);
    void announceTempo(const LiveTempo& live, const QUuid& takeID);
    void announceKey(const LiveKey& liveKey, const QUuid& takeID);
    void nextLiveReading(ModelTask task, const QUuid& takeID, double lastSoundSeconds);
    void readLive(ModelTask task, const QUuid& takeID, std::shared_ptr<LiveAudio> live, double soundSeconds);

    // MARK: Finishing a take (app_model_take_finish.cpp)

    // The finishing: waits for the start, stops the recorder, scans the file and keeps the clip.
    void finishTake(std::function<void()> then, const CaptureTarget& target, const Take& stopCopy);
    void finishUnstarted(std::function<void()> then, const Take& take);
    void stopRecorderAndKeep(std::function<void()> then);
    // Inserts the kept clip, counts it, queues its analysis and judges a silent take; `peaks` are the
    // scan's (none without a scan).
    void keepTake(const Take& take, Recording clip, const std::optional<std::vector<float>>& peaks, bool peaksWritten);
    void judgeSilence(const Take& take, std::optional<float> largestPeak);

    // The next "Clip N", counting the clips held by undo and redo records too.
    QString nextClipTitle() const;
    // Stops the take (unless it is finishing already) and calls `done` once no take is left, or
    // after 20 s at the latest.
    void finishTakeBeforeQuit(std::function<void()> done);

    // MARK: Analysis runs (app_model_analysis.cpp)

    // Analyses the queued clips one at a time off the main thread; returns at once.
    void runAnalysisQueue();
    void analyzeRecording(const Recording& clip);
    // Applies a finished analysis, requeues a clip whose audio changed meanwhile; a failed one is only logged.
    void applyAnalysisOutcome(const Recording& copy, const std::optional<QString>& failure,
                              const std::optional<TempoAnalysis::Result>& tempo, const ChordAnalysis::Result& chords);
    // Writes the readings into the clip and into the copies of it held by undo and redo records.
    void applyAnalysis(const Recording& copy, const std::optional<TempoAnalysis::Result>& tempo,
                       const ChordAnalysis::Result& chords, double regionStart);

    // MARK: Inputs, sources and capture access (inputs.h)

    Inputs& inputs() const { return *inputs_; }
    Inputs* inputsForViews() const { return inputs_; }

    // MARK: Observed state: getters and setters

    // Implicitly shared: a copy (an empty search's result) costs nothing. Changes go through ClipList,
    // which marks them for the save.
    const QList<Recording>& recordings() const { return recordings_; }
    void setRecordings(QList<Recording> recordings);
    const std::optional<QUuid>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<QUuid> id);
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    ExportFormat exportFormat() const { return exportFormat_; }
    void setExportFormat(ExportFormat format);
    bool autoTrim() const { return autoTrim_; }
    void setAutoTrim(bool on);
    const QSet<QUuid>& loopedClips() const { return loopedClips_; }
    void setLoopedClips(QSet<QUuid> clips);
    bool listHidden() const { return listHidden_; }
    void setListHidden(bool hidden);
    bool listPeeking() const { return listPeeking_; }
    void setListPeeking(bool peeking);
    bool listAutoHidden() const { return listAutoHidden_; }
    void setListAutoHidden(bool hidden);
    bool showsInMenuBar() const { return showsInMenuBar_; }
    void setShowsInMenuBar(bool shows);
    bool normalizeOn() const { return normalizeOn_; }
    void setNormalizeOn(bool on);
    ExportQuality exportQuality() const { return exportQuality_; }
    void setExportQuality(ExportQuality quality);
    bool settingsOpen() const { return settingsOpen_; }
    void setSettingsOpen(bool open);
    const std::optional<Take>& take() const { return take_; }
    void setTake(std::optional<Take> take);
    // Changes the take under way in place (always notifies); nothing without a take.
    void updateTake(const std::function<void(Take&)>& change);
    const std::optional<QUuid>& justAddedID() const { return justAddedID_; }
    void setJustAddedID(std::optional<QUuid> id);
    const std::optional<QUuid>& landedID() const { return landedID_; }
    void setLandedID(std::optional<QUuid> id);
    int recordingStarts() const { return recordingStarts_; }
    void countRecordingStart();
    int recordingStops() const { return recordingStops_; }
    void countRecordingStop();
    Playhead* playhead() const { return playhead_; }
    LiveLevels* liveLevels() const { return liveLevels_; }
    const Editing& editing() const { return editing_; }
    void setEditing(const Editing& editing);
    const QString& draftTitle() const { return draftTitle_; }
    void setDraftTitle(const QString& title);
    std::optional<Popup> popup() const { return popup_; }
    void setPopup(std::optional<Popup> popup);
    const std::optional<FileDropHold>& fileDropHold() const { return fileDropHold_; }
    void setFileDropHold(std::optional<FileDropHold> hold);
    const std::optional<QUuid>& fileBeingAnalyzed() const { return fileBeingAnalyzed_; }
    void setFileBeingAnalyzed(std::optional<QUuid> id);
    bool copyFlash() const { return copyFlash_; }
    void setCopyFlash(bool shown);
    bool saveFlash() const { return saveFlash_; }
    void setSaveFlash(bool shown);
    int copyCount() const { return copyCount_; }
    void countCopy();
    const std::optional<ExportWait>& exportWait() const { return exportWait_; }
    void setExportWait(std::optional<ExportWait> wait);
    bool dragReadyShown() const { return dragReadyShown_; }
    void setDragReadyShown(bool shown);
    int searchFocusRequest() const { return searchFocusRequest_; }
    void requestSearchFocus();
    const std::optional<QUuid>& scrollTarget() const { return scrollTarget_; }
    void setScrollTarget(std::optional<QUuid> id);
    int scrollToTop() const { return scrollToTop_; }
    void requestScrollToTop();
    const std::optional<TrimRules::DragSession>& trimDrag() const { return trimDrag_; }
    void setTrimDrag(std::optional<TrimRules::DragSession> drag);
    std::optional<TrimRules::Handle> debugDraggingHandle() const { return debugDraggingHandle_; }
    void setDebugDraggingHandle(std::optional<TrimRules::Handle> handle);
    bool isSearchFocused() const { return isSearchFocused_; }
    void setIsSearchFocused(bool focused);
    std::optional<int> popupHighlight() const { return popupHighlight_; }
    void setPopupHighlight(std::optional<int> row);
    QPointF clipMenuPoint() const { return clipMenuPoint_; }
    void setClipMenuPoint(QPointF point);
    std::optional<int> highlightedBeat() const { return highlightedBeat_; }
    void setHighlightedBeat(std::optional<int> beat);
    bool stepFlash() const { return stepFlash_; }
    void setStepFlash(bool on);
    bool movingFreely() const { return movingFreely_; }
    void setMovingFreely(bool on);
    const std::optional<LastDrag>& lastDrag() const { return lastDrag_; }
    void setLastDrag(std::optional<LastDrag> drag);
    const std::optional<Recording>& dragStartRecording() const { return dragStartRecording_; }
    void setDragStartRecording(std::optional<Recording> clip);
    const std::optional<ZoomWindow>& zoomWindow() const { return zoomWindow_; }
    void setZoomWindow(std::optional<ZoomWindow> window);
    bool selectingSpan() const { return selectingSpan_; }
    void setSelectingSpan(bool on);
    const std::optional<PendingChordClick>& pendingChordClick() const { return pendingChordClick_; }
    void setPendingChordClick(std::optional<PendingChordClick> click);
    bool othersPlayedDuringTake() const { return othersPlayedDuringTake_; }
    void setOthersPlayedDuringTake(bool played);
    bool isFinishingTake() const { return isFinishingTake_; }
    void setIsFinishingTake(bool finishing);
    const std::map<QString, QUuid>& lastSaves() const { return lastSaves_; }
    void setLastSaves(std::map<QString, QUuid> saves);
    const std::optional<QString>& draggingFileName() const { return draggingFileName_; }
    void setDraggingFileName(std::optional<QString> name);
    const std::optional<QUuid>& lastCopy() const { return lastCopy_; }
    void setLastCopy(std::optional<QUuid> token);
    const std::optional<QString>& lastRevealedURL() const { return lastRevealedURL_; }
    void setLastRevealedURL(std::optional<QString> url);
    // The chord cell that has the keyboard focus (given by Tab), which Space plays.
    std::optional<int> keyboardFocusedChord() const { return keyboardFocusedChord_; }
    void setKeyboardFocusedChord(std::optional<int> chord);
    // The render an export wait is waiting for, from its request until it ends (the overlay follows).
    const std::optional<Waiting>& waiting() const { return waiting_; }
    // The background renders started for exports that have not ended yet.
    int exportsUnderWay() const { return static_cast<int>(exportsUnderWay_.size()); }

    // The owned components, made with the model and never replaced.
    ClipPlayer& player() const { return *player_; }
    Recorder& recorder() const { return *recorder_; }
    SongPlayer& songPlayer() const { return *songPlayer_; }
    ExportCache& exports() const { return *exports_; }
    const std::optional<LibraryStore>& store() const { return store_; }
    Clock& clock() const { return *clock_; }
    UserDefaults& defaults() const { return *defaults_; }
    Pasteboard& pasteboard() const { return *pasteboard_; }

    // MARK: Unobserved state (plain fields: reading or writing them notifies nobody)

    std::function<void()> openMainWindow = [] {};  // replaced by the shell
    QStringList fileQueue;
    std::optional<ModelTask> fileImportTask;
    int fileBatchCount = 0;
    std::optional<QUuid> fileBatchLast;
    std::optional<ModelTask> copyTask;
    std::optional<ModelTask> saveTask;
    std::optional<ModelTask> justAddedTask;
    std::optional<ModelTask> saveLibraryTask;
    bool saveFailureShown = false;
    std::optional<ModelTask> beatFlashTask;
    std::unique_ptr<ModifierKeyWatch> modifierMonitor;  // while a handle is dragged
    std::optional<ModelTask> chordClickTask;
    std::optional<ModelTask> songEndTask;
    std::shared_ptr<TakeStart> startTask;  // the capture start of the take under way
    std::optional<ModelTask> teardownTask;
    std::map<QUuid, std::optional<std::vector<float>>> peaksCache;  // none: read the file again
    std::set<QUuid> peaksRebuilds;  // clips whose peaks were rebuilt, or are being rebuilt, this run
    std::optional<ModelTask> liveTask;
    std::shared_ptr<LiveReader> liveReader;  // the take's live readings, one after another
    std::vector<QUuid> analysisQueue;
    std::optional<QUuid> analyzingID;
    std::optional<ModelTask> dragWatch;
    std::optional<ModelTask> waitTask;
    std::optional<ModelTask> dragReadyTask;
    QFuture<void> exportPurge;
    // Export and import state of their own (app_model_export.cpp, app_model_import.cpp).
    std::optional<ExportCache::Key> waitingKey;       // the key of `waiting()`
    std::optional<ModelTask> exportsWatch;             // the quit's wait for exportsUnderWay()
    QList<int> fileQueueDrop;                          // the drop each entry of fileQueue came with
    std::vector<DropReport> dropReports;               // one per drop of the running import
    QStringList noSpaceNames;                          // files of the running import that lacked room

    // MARK: QML forms of the observed state (app_model_views.cpp)

    QVariantList recordingsForViews() const;
    QVariantList filteredRecordingsForViews() const;
    QVariant selectedRecordingForViews() const;
    QString selectedIDText() const;
    void selectIDText(const QString& id);
    QString exportFormatWord() const;
    void setExportFormatWord(const QString& word);
    QString exportQualityWord() const;
    void setExportQualityWord(const QString& word);
    QString justAddedIDText() const;
    QString landedIDText() const;
    QString editingRowText() const;
    bool editingTitle() const { return editing_.kind == Editing::Kind::title; }
    QString popupWord() const;  // "source", "share", "export", "clip", "row" or ""
    Popup popupForViews() const { return popup_.value_or(Popup::None); }
    QVariant popupHighlightForViews() const;
    QVariant fileDropHoldForViews() const;
    QString fileBeingAnalyzedText() const;
    QVariant exportWaitForViews() const;
    QString draggingFileNameText() const;
    QString scrollTargetText() const;
    void setScrollTargetText(const QString& id);
    QVariant highlightedBeatForViews() const;
    QVariant zoomWindowForViews() const;

Q_SIGNALS:
    void recordingsChanged();
    void peaksReady(const QUuid& id);  // a clip's peaks were rebuilt
    void filteredRecordingsChanged();  // with recordings or query
    void selectedRecordingChanged();   // with recordings or selectedID
    void selectedIDChanged();
    void queryChanged();
    void exportFormatChanged();
    void autoTrimChanged();
    void loopedClipsChanged();
    void listHiddenChanged();
    void listPeekingChanged();
    void listAutoHiddenChanged();
    void showsInMenuBarChanged();
    void normalizeOnChanged();
    void exportQualityChanged();
    void settingsOpenChanged();
    void takeChanged();
    void justAddedIDChanged();
    void landedIDChanged();
    void recordingStartsChanged();
    void recordingStopsChanged();
    void editingChanged();
    void draftTitleChanged();
    void popupChanged();
    void fileDropHoldChanged();
    void fileBeingAnalyzedChanged();
    void copyFlashChanged();
    void saveFlashChanged();
    void copyCountChanged();
    void exportWaitChanged();
    void dragReadyShownChanged();
    void searchFocusRequestChanged();
    void scrollTargetChanged();
    void scrollToTopChanged();
    void trimDragChanged();
    void debugDraggingHandleChanged();
    void isSearchFocusedChanged();
    void popupHighlightChanged();
    void clipMenuPointChanged();
    void highlightedBeatChanged();
    void stepFlashChanged();
    void movingFreelyChanged();
    void lastDragChanged();
    void dragStartRecordingChanged();
    void zoomWindowChanged();
    void selectingSpanChanged();
    void pendingChordClickChanged();
    void othersPlayedDuringTakeChanged();
    void isFinishingTakeChanged();
    void lastSavesChanged();
    void draggingFileNameChanged();
    void lastCopyChanged();
    void lastRevealedURLChanged();
    void keyboardFocusedChordChanged();
    void waitingChanged();
    void exportsUnderWayChanged();

    // An accessibility announcement for the live region.
    void announcement(const QString& text);

private:
    // What the source popup's highlight stands on: "mac", "all", "app:" + bundle id, "mic", "device:" + id.
    QString sourceRowKey(SourcePopupLayout::Row row) const;
    void activateSourceRow(SourcePopupLayout::Row row);
    bool rebuildPeaks(const Recording& clip);  // app_model_waveform.cpp; whether one was started this run
    // Export helpers (app_model_export.cpp, app_model_import.cpp).
    void watchExportWait(const QUuid& token, ExportWait::Kind kind, const ExportCache::Key& key, const QString& title,
                         ModelTask task);
    void renderInBackground(const Recording& recording, bool handOut, ExportWait::Kind kind,
                            std::optional<QUuid> token, ExportCompletion completion);
    void checkExportsGone(std::function<void()> done, Clock::TimePoint deadline, bool cancelled);
    void writeClipAndChords(const QString& file, const QByteArray& midiData, const QString& target);
    void copyToPasteboard(const QString& file, bool waited, const QUuid& copyID, std::int64_t changeCount);
    void revealInFinder(const QString& file);
    std::optional<QString> withClipsFolder(const std::function<QString(const QString& folder)>& body);
    void importNextFile();
    void setWaiting(std::optional<Waiting> waiting);
    void addExportUnderWay(const QUuid& id);
    void removeExportUnderWay(const QUuid& id);
    void finishFileImport();
    // Runs `fn` on the main thread after `delay`, unless the returned task is cancelled or the model is gone.
    ModelTask after(Clock::Duration delay, std::function<void()> fn);
    void assignBoolSetting(bool& field, bool value, const QString& key, void (AppModel::*changed)());
    // Restarts a dismissal timer that runs `dismiss` after `delay`.
    void dismissLater(std::optional<ModelTask>& task, Clock::Duration delay, std::function<void()> dismiss);
    void saveInBackground();
    void reportSaveFailure(const QString& description);
    int indexOf(const QUuid& id) const;
    // `selectedMayChange` false when the change cannot touch the selected clip (another clip changed,
    // or one was added), so its views are not refreshed for nothing.
    void notifyRecordingsChanged(bool selectedMayChange = true);
    void notifySelectionMaybeChanged();

    Clock* clock_;
    UserDefaults* defaults_;
    AlertPresenter* alerts_;
    Pasteboard* pasteboard_;
    FilePanels* panels_;
    FileManager* fileManager_;
    std::function<bool()> primaryButtonDown_;
    FileImport::FreeSpace freeSpace_;

    ClipList recordings_;  // every change marks the clips the next save copies
    std::optional<QUuid> selectedID_;
    QString query_;
    mutable ClipSearch search_;  // the filtered clips, kept until the query or the clips change
    ExportFormat exportFormat_ = ExportFormat::wav;
    bool autoTrim_ = true;
    QSet<QUuid> loopedClips_;
    bool listHidden_ = false;
    bool listPeeking_ = false;
    bool listAutoHidden_ = false;
    bool showsInMenuBar_ = true;
    bool normalizeOn_ = false;
    ExportQuality exportQuality_ = ExportQuality::standard;
    bool settingsOpen_ = false;
    std::optional<Take> take_;
    std::optional<QUuid> justAddedID_;
    std::optional<QUuid> landedID_;
    int recordingStarts_ = 0;
    int recordingStops_ = 0;
    Playhead* playhead_;
    UndoHistory* history_;  // children, like playhead_
    Toasts* toasts_;
    Playback* playback_;
    Inputs* inputs_ = nullptr;  // made once the settings are read
    LiveLevels* liveLevels_;
    Editing editing_;
    QString draftTitle_;
    std::optional<Popup> popup_;
    std::optional<FileDropHold> fileDropHold_;
    std::optional<QUuid> fileBeingAnalyzed_;
    bool copyFlash_ = false;
    bool saveFlash_ = false;
    int copyCount_ = 0;
    std::optional<ExportWait> exportWait_;
    bool dragReadyShown_ = false;
    int searchFocusRequest_ = 0;
    std::optional<QUuid> scrollTarget_;
    int scrollToTop_ = 0;
    std::optional<TrimRules::DragSession> trimDrag_;
    std::optional<TrimRules::Handle> debugDraggingHandle_;
    bool isSearchFocused_ = false;
    std::optional<int> popupHighlight_;
    std::optional<QString> highlightedSourceRow_;
    QPointF clipMenuPoint_;
    std::optional<LibraryStore> store_;
    std::optional<int> highlightedBeat_;
    bool stepFlash_ = false;
    bool movingFreely_ = false;
    std::optional<LastDrag> lastDrag_;
    std::optional<Recording> dragStartRecording_;
    std::optional<ZoomWindow> zoomWindow_;
    bool selectingSpan_ = false;
    std::unique_ptr<ClipPlayer> player_;
    std::optional<PendingChordClick> pendingChordClick_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<SongPlayer> songPlayer_;
    bool othersPlayedDuringTake_ = false;
    bool isFinishingTake_ = false;
    std::map<QString, QUuid> lastSaves_;
    std::unique_ptr<ExportCache> exports_;
    std::optional<QString> draggingFileName_;
    std::optional<QUuid> lastCopy_;
    std::optional<QString> lastRevealedURL_;
    std::optional<int> keyboardFocusedChord_;
    std::optional<Waiting> waiting_;
    std::map<QUuid, ModelTask> exportsUnderWay_;
    // Takes: the recorder's start, stop and discard run here in order; last, so that it ends first.
    std::unique_ptr<SerialQueue> takeRuns_;
};

}  // namespace kiv
