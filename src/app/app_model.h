#pragma once

#include "analysis/analyzer.h"
#include "app/app_model_types.h"
#include "app/app_services.h"
#include "app/clip_edits.h"
#include "app/clip_export.h"
#include "app/clip_list.h"
#include "app/clip_search.h"
#include "app/inputs.h"
#include "app/launch_library.h"
#include "app/live_levels.h"
#include "app/model_task.h"
#include "app/playback.h"
#include "app/playhead.h"
#include "app/popups.h"
#include "app/take_session.h"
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
class Pasteboard;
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
// toasts, playback, popups, edits, take, clipExport, inputs): views bind to `AppModel.history.canUndo`, not to a flat namespace. The rest is still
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
    // Playback.
    Q_PROPERTY(kiv::Playhead* playhead READ playhead CONSTANT)
    Q_PROPERTY(kiv::LiveLevels* liveLevels READ liveLevels CONSTANT)
    // Renaming, popups, toasts.
    Q_PROPERTY(QString editingRow READ editingRowText NOTIFY editingChanged)
    Q_PROPERTY(bool editingTitle READ editingTitle NOTIFY editingChanged)
    Q_PROPERTY(QString draftTitle READ draftTitle WRITE setDraftTitle NOTIFY draftTitleChanged)
    Q_PROPERTY(QVariant fileDropHold READ fileDropHoldForViews NOTIFY fileDropHoldChanged)
    Q_PROPERTY(QString fileBeingAnalyzed READ fileBeingAnalyzedText NOTIFY fileBeingAnalyzedChanged)
    // The list.
    Q_PROPERTY(int searchFocusRequest READ searchFocusRequest NOTIFY searchFocusRequestChanged)
    Q_PROPERTY(QString scrollTarget READ scrollTargetText WRITE setScrollTargetText NOTIFY scrollTargetChanged)
    Q_PROPERTY(int scrollToTop READ scrollToTop NOTIFY scrollToTopChanged)
    Q_PROPERTY(bool isSearchFocused READ isSearchFocused WRITE setIsSearchFocused NOTIFY isSearchFocusedChanged)
    // The concerns of their own.
    Q_PROPERTY(kiv::UndoHistory* history READ history CONSTANT)
    Q_PROPERTY(kiv::Toasts* toasts READ toasts CONSTANT)
    Q_PROPERTY(kiv::Playback* playback READ playbackForViews CONSTANT)
    Q_PROPERTY(kiv::Popups* popups READ popupsForViews CONSTANT)
    Q_PROPERTY(kiv::ClipEdits* edits READ editsForViews CONSTANT)
    Q_PROPERTY(kiv::TakeSession* take READ takeForViews CONSTANT)
    Q_PROPERTY(kiv::ClipExport* clipExport READ clipExportForViews CONSTANT)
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
    // A chord click waiting to see whether a second click follows.
    struct PendingChordClick {
        int index = 0;
        std::optional<QUuid> clip;
        bool operator==(const PendingChordClick&) const = default;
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
    // Inserts a clip at `index`, or takes the one at `index` out, and restarts the save.
    void insertRecording(int index, const Recording& clip);
    void removeRecording(int index);
    // The place of the clip with that id in the library, or -1.
    int indexOf(const QUuid& id) const;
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
    // Shows an undo toast with its announcement (the edits that have one call it).
    void showUndoToast(const QString& title, const QString& detail, const QString& announcement);

    // MARK: Toasts (toasts.h)

    Toasts* toasts() const { return toasts_; }

    // MARK: Waveform bars (app_model_waveform.cpp)

    std::vector<double> waveformBars(const Recording& clip, const WaveAxis& axis);
    // The clip's peaks: cached, else read from its peaks file and cached; none when missing or unreadable.
    // Peaks that are missing, unreadable, empty or shorter than the clip are rebuilt from the master in
    // the background, once a run; peaksReady follows.
    std::optional<std::vector<float>> clipPeaks(const Recording& clip);

    // MARK: Clip edits, trim handles and zoom (clip_edits.h)

    ClipEdits& edits() const { return *edits_; }
    ClipEdits* editsForViews() const { return edits_; }

    // MARK: Playback (playback.h) and chord clicks (app_model_chords.cpp)

    Playback& playback() const { return *playback_; }
    Playback* playbackForViews() const { return playback_; }
    // A click plays the chord alone after 250 ms, unless a second click on it keeps it instead.
    Q_INVOKABLE void chordClicked(int index);
    Q_INVOKABLE void keepChord(int index);
    void playChordAfterClickDelay(int index, std::optional<QUuid> clip);

    // MARK: Popups, the clip menu and the row menu (popups.h)

    Popups& popups() const { return *popups_; }
    Popups* popupsForViews() const { return popups_; }

    // MARK: Export, save, share, copy and drag-out (clip_export.h)

    ClipExport& clipExport() const { return *clipExport_; }
    ClipExport* clipExportForViews() const { return clipExport_; }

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
    // MARK: The take (take_session.h)

    TakeSession& take() const { return *take_; }
    TakeSession* takeForViews() const { return take_.get(); }

    // The next "Clip N", counting the clips held by undo and redo records too.
    QString nextClipTitle() const;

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
    Playhead* playhead() const { return playhead_; }
    LiveLevels* liveLevels() const { return liveLevels_; }
    const Editing& editing() const { return editing_; }
    void setEditing(const Editing& editing);
    const QString& draftTitle() const { return draftTitle_; }
    void setDraftTitle(const QString& title);
    const std::optional<FileDropHold>& fileDropHold() const { return fileDropHold_; }
    void setFileDropHold(std::optional<FileDropHold> hold);
    const std::optional<QUuid>& fileBeingAnalyzed() const { return fileBeingAnalyzed_; }
    void setFileBeingAnalyzed(std::optional<QUuid> id);
    int searchFocusRequest() const { return searchFocusRequest_; }
    void requestSearchFocus();
    const std::optional<QUuid>& scrollTarget() const { return scrollTarget_; }
    void setScrollTarget(std::optional<QUuid> id);
    int scrollToTop() const { return scrollToTop_; }
    void requestScrollToTop();
    bool isSearchFocused() const { return isSearchFocused_; }
    void setIsSearchFocused(bool focused);
    const std::optional<PendingChordClick>& pendingChordClick() const { return pendingChordClick_; }
    void setPendingChordClick(std::optional<PendingChordClick> click);
    // The chord cell that has the keyboard focus (given by Tab), which Space plays.
    std::optional<int> keyboardFocusedChord() const { return keyboardFocusedChord_; }
    void setKeyboardFocusedChord(std::optional<int> chord);

    // The owned components, made with the model and never replaced.
    ClipPlayer& player() const { return *player_; }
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
    std::optional<ModelTask> saveLibraryTask;
    bool saveFailureShown = false;
    std::optional<ModelTask> chordClickTask;
    std::map<QUuid, std::optional<std::vector<float>>> peaksCache;  // none: read the file again
    std::set<QUuid> peaksRebuilds;  // clips whose peaks were rebuilt, or are being rebuilt, this run
    std::vector<QUuid> analysisQueue;
    std::optional<QUuid> analyzingID;
    // Import state of its own (app_model_import.cpp).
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
    QString editingRowText() const;
    bool editingTitle() const { return editing_.kind == Editing::Kind::title; }
    QVariant fileDropHoldForViews() const;
    QString fileBeingAnalyzedText() const;
    QString scrollTargetText() const;
    void setScrollTargetText(const QString& id);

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
    void editingChanged();
    void draftTitleChanged();
    void fileDropHoldChanged();
    void fileBeingAnalyzedChanged();
    void searchFocusRequestChanged();
    void scrollTargetChanged();
    void scrollToTopChanged();
    void isSearchFocusedChanged();
    void pendingChordClickChanged();
    void keyboardFocusedChordChanged();

    // An accessibility announcement for the live region.
    void announcement(const QString& text);

private:
    bool rebuildPeaks(const Recording& clip);  // app_model_waveform.cpp; whether one was started this run
    void importNextFile();
    void finishFileImport();
    // Runs `fn` on the main thread after `delay`, unless the returned task is cancelled or the model is gone.
    ModelTask after(Clock::Duration delay, std::function<void()> fn);
    void assignBoolSetting(bool& field, bool value, const QString& key, void (AppModel::*changed)());
    // Restarts a dismissal timer that runs `dismiss` after `delay`.
    void dismissLater(std::optional<ModelTask>& task, Clock::Duration delay, std::function<void()> dismiss);
    void saveInBackground();
    void reportSaveFailure(const QString& description);
    // `selectedMayChange` false when the change cannot touch the selected clip (another clip changed,
    // or one was added), so its views are not refreshed for nothing.
    void notifyRecordingsChanged(bool selectedMayChange = true);
    void notifySelectionMaybeChanged();

    Clock* clock_;
    UserDefaults* defaults_;
    AlertPresenter* alerts_;
    Pasteboard* pasteboard_;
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
    Playhead* playhead_;
    UndoHistory* history_;  // children, like playhead_
    Toasts* toasts_;
    Playback* playback_;
    Popups* popups_;
    ClipEdits* edits_;
    ClipExport* clipExport_;
    Inputs* inputs_ = nullptr;  // made once the settings are read
    LiveLevels* liveLevels_;
    Editing editing_;
    QString draftTitle_;
    std::optional<FileDropHold> fileDropHold_;
    std::optional<QUuid> fileBeingAnalyzed_;
    int searchFocusRequest_ = 0;
    std::optional<QUuid> scrollTarget_;
    int scrollToTop_ = 0;
    bool isSearchFocused_ = false;
    std::optional<LibraryStore> store_;
    std::unique_ptr<ClipPlayer> player_;
    std::optional<PendingChordClick> pendingChordClick_;
    std::optional<int> keyboardFocusedChord_;
    // The take, a child like playhead_ but held here and last, so that it ends first: its queue's runs
    // end before anything else of the model goes.
    std::unique_ptr<TakeSession> take_;
};

}  // namespace kiv
