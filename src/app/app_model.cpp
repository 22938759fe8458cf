#include "app/app_model.h"

#include "app/app_settings.h"
#include "app/modifier_key_watch.h"
#include "app/observed_value.h"
#include "audio/clip_player.h"
#include "audio/recorder.h"
#include "audio/song_player.h"
#include "library/export/export_cache.h"
#include "library/library_folders.h"
#include "library/serial_queue.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/file_drag.h"
#include "platform/desktop/file_manager.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_scheduled_player.h"

namespace kiv {
namespace {

ClipPlayer::EngineFactory soundServerEngine() {
    return [] { return std::make_unique<PulseScheduledPlayer>(PulseConnection::shared()); };
}

// The desktop's own panels and file manager hold no state of their own.
FilePanels& defaultFilePanels() {
    static FileDialogPanels panels;
    return panels;
}
FileManager& defaultFileManager() {
    static FileManager manager;
    return manager;
}

}  // namespace

AppModel::AppModel(QList<Recording> recordings, std::optional<LibraryStore> store, AppServices services,
                   QObject* parent)
    : QObject(parent),
      clock_(services.clock ? services.clock : &Clock::system()),
      defaults_(services.defaults ? services.defaults : &UserDefaults::standard()),
      alerts_(services.alerts),
      pasteboard_(services.pasteboard),
      panels_(services.panels ? services.panels : &defaultFilePanels()),
      fileManager_(services.fileManager ? services.fileManager : &defaultFileManager()),
      primaryButtonDown_(services.primaryButtonDown ? services.primaryButtonDown : FileDrag::primaryButtonDown),
      freeSpace_(services.freeSpace),
      recordings_(std::move(recordings)),
      playhead_(new Playhead(*clock_, this)),
      history_(new UndoHistory(*this)),
      toasts_(new Toasts(*clock_, this)),
      playback_(new Playback(*this)),
      liveLevels_(new LiveLevels(this)),
      store_(std::move(store)),
      player_(std::make_unique<ClipPlayer>(services.playerEngine ? services.playerEngine : soundServerEngine(),
                                           recordingsFolder(), *clock_)),
      recorder_(std::make_unique<Recorder>(this)),
      songPlayer_(std::make_unique<SongPlayer>()),
      exports_(std::make_unique<ExportCache>(services.startRender ? services.startRender : ExportCache::onSharedPool)),
      takeRuns_(std::make_unique<SerialQueue>(QStringLiteral("org.kiv.AudioRecorder.take"))) {
    Q_ASSERT(alerts_ && pasteboard_);
    if (!recordings_.empty()) selectedID_ = recordings_.front().id;

    // Read once; the values go straight in, without writing anything back.
    const AppSettings settings = AppSettings::read(*defaults_);
    exportFormat_ = settings.exportFormat;
    autoTrim_ = settings.autoTrim;
    listHidden_ = settings.listHidden;
    showsInMenuBar_ = settings.showsInMenuBar;
    normalizeOn_ = settings.normalizeOn;
    publishNormalize(normalizeOn_);
    exportQuality_ = settings.exportQuality;
    publishExportQuality(exportQuality_);
    defaults_->remove(SettingKeys::retiredLoop);
    inputs_ = new Inputs(*this, settings);
    connect(inputs_, &Inputs::sourceAppsChanged, this, &AppModel::keepSourceHighlight);
    connect(inputs_, &Inputs::micDevicesChanged, this, &AppModel::keepSourceHighlight);
    // The output is made ready for the selected clip ahead of Space, which then only starts it.
    const auto prepareSelected = [this] {
        if (const Recording* clip = selectedRecordingPointer(); clip && !isRecording()) player_->prepareSoon(*clip);
    };
    connect(this, &AppModel::selectedRecordingChanged, this, prepareSelected);
    prepareSelected();
}

// Timers are tied to this object and die with it; background results check that it still exists.
// Only the export purge uses the model's own cache, so it is waited for.
AppModel::~AppModel() { exportPurge.waitForFinished(); }

ModelTask AppModel::after(Clock::Duration delay, std::function<void()> fn) {
    ModelTask task;
    task.sleepThen(*clock_, delay, this, std::move(fn));
    return task;
}

int AppModel::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < recordings_.size(); ++i)
        if (recordings_[i].id == id) return static_cast<int>(i);
    return -1;
}

void AppModel::notifyRecordingsChanged(bool selectedMayChange) {
    search_.clipsChanged();
    Q_EMIT recordingsChanged();
    Q_EMIT filteredRecordingsChanged();
    if (selectedMayChange) Q_EMIT selectedRecordingChanged();
}

// MARK: whole-value setters of observed state without a store effect

void AppModel::setSelectedID(std::optional<QUuid> id) {
    if (!storeChanged(selectedID_, std::move(id))) return;
    Q_EMIT selectedIDChanged();
    Q_EMIT selectedRecordingChanged();
}

void AppModel::setLoopedClips(QSet<QUuid> clips) {
    if (storeChanged(loopedClips_, std::move(clips))) Q_EMIT loopedClipsChanged();
}
void AppModel::setListPeeking(bool peeking) {
    if (storeChanged(listPeeking_, peeking)) Q_EMIT listPeekingChanged();
}
void AppModel::setListAutoHidden(bool hidden) {
    if (storeChanged(listAutoHidden_, hidden)) Q_EMIT listAutoHiddenChanged();
}
void AppModel::setSettingsOpen(bool open) {
    if (storeChanged(settingsOpen_, open)) Q_EMIT settingsOpenChanged();
}
void AppModel::setTake(std::optional<Take> take) {
    if (storeChanged(take_, std::move(take))) Q_EMIT takeChanged();
}
void AppModel::updateTake(const std::function<void(Take&)>& change) {
    if (!take_) return;
    change(*take_);
    Q_EMIT takeChanged();
}
void AppModel::setJustAddedID(std::optional<QUuid> id) {
    if (storeChanged(justAddedID_, std::move(id))) Q_EMIT justAddedIDChanged();
}
void AppModel::setLandedID(std::optional<QUuid> id) {
    if (storeChanged(landedID_, std::move(id))) Q_EMIT landedIDChanged();
}
void AppModel::countRecordingStart() {
    ++recordingStarts_;
    Q_EMIT recordingStartsChanged();
}
void AppModel::countRecordingStop() {
    ++recordingStops_;
    Q_EMIT recordingStopsChanged();
}
void AppModel::setEditing(const Editing& editing) {
    if (storeChanged(editing_, editing)) Q_EMIT editingChanged();
}
void AppModel::setDraftTitle(const QString& title) {
    if (storeChanged(draftTitle_, title)) Q_EMIT draftTitleChanged();
}
void AppModel::setPopup(std::optional<Popup> popup) {
    if (storeChanged(popup_, popup)) Q_EMIT popupChanged();
}
void AppModel::setFileDropHold(std::optional<FileDropHold> hold) {
    if (storeChanged(fileDropHold_, hold)) Q_EMIT fileDropHoldChanged();
}
void AppModel::setFileBeingAnalyzed(std::optional<QUuid> id) {
    if (storeChanged(fileBeingAnalyzed_, std::move(id))) Q_EMIT fileBeingAnalyzedChanged();
}
void AppModel::setCopyFlash(bool shown) {
    if (storeChanged(copyFlash_, shown)) Q_EMIT copyFlashChanged();
}
void AppModel::setSaveFlash(bool shown) {
    if (storeChanged(saveFlash_, shown)) Q_EMIT saveFlashChanged();
}
void AppModel::countCopy() {
    ++copyCount_;
    Q_EMIT copyCountChanged();
}
void AppModel::setExportWait(std::optional<ExportWait> wait) {
    if (storeChanged(exportWait_, std::move(wait))) Q_EMIT exportWaitChanged();
}
void AppModel::setDragReadyShown(bool shown) {
    if (storeChanged(dragReadyShown_, shown)) Q_EMIT dragReadyShownChanged();
}
void AppModel::requestSearchFocus() {
    ++searchFocusRequest_;
    Q_EMIT searchFocusRequestChanged();
}
void AppModel::setScrollTarget(std::optional<QUuid> id) {
    if (storeChanged(scrollTarget_, std::move(id))) Q_EMIT scrollTargetChanged();
}
void AppModel::requestScrollToTop() {
    ++scrollToTop_;
    Q_EMIT scrollToTopChanged();
}
void AppModel::setTrimDrag(std::optional<TrimRules::DragSession> drag) {
    if (storeChanged(trimDrag_, drag)) Q_EMIT trimDragChanged();
}
void AppModel::setDebugDraggingHandle(std::optional<TrimRules::Handle> handle) {
    if (storeChanged(debugDraggingHandle_, handle)) Q_EMIT debugDraggingHandleChanged();
}
void AppModel::setIsSearchFocused(bool focused) {
    if (storeChanged(isSearchFocused_, focused)) Q_EMIT isSearchFocusedChanged();
}
void AppModel::setPopupHighlight(std::optional<int> row) {
    if (storeChanged(popupHighlight_, row)) Q_EMIT popupHighlightChanged();
}
void AppModel::setClipMenuPoint(QPointF point) {
    if (storeChanged(clipMenuPoint_, point)) Q_EMIT clipMenuPointChanged();
}
void AppModel::setHighlightedBeat(std::optional<int> beat) {
    if (storeChanged(highlightedBeat_, beat)) Q_EMIT highlightedBeatChanged();
}
void AppModel::setStepFlash(bool on) {
    if (storeChanged(stepFlash_, on)) Q_EMIT stepFlashChanged();
}
void AppModel::setMovingFreely(bool on) {
    if (storeChanged(movingFreely_, on)) Q_EMIT movingFreelyChanged();
}
void AppModel::setLastDrag(std::optional<LastDrag> drag) {
    if (storeChanged(lastDrag_, std::move(drag))) Q_EMIT lastDragChanged();
}
void AppModel::setDragStartRecording(std::optional<Recording> clip) {
    if (storeChanged(dragStartRecording_, std::move(clip))) Q_EMIT dragStartRecordingChanged();
}
void AppModel::setZoomWindow(std::optional<ZoomWindow> window) {
    if (storeChanged(zoomWindow_, window)) Q_EMIT zoomWindowChanged();
}
void AppModel::setSelectingSpan(bool on) {
    if (storeChanged(selectingSpan_, on)) Q_EMIT selectingSpanChanged();
}
void AppModel::setPendingChordClick(std::optional<PendingChordClick> click) {
    if (storeChanged(pendingChordClick_, std::move(click))) Q_EMIT pendingChordClickChanged();
}
void AppModel::setOthersPlayedDuringTake(bool played) {
    if (storeChanged(othersPlayedDuringTake_, played)) Q_EMIT othersPlayedDuringTakeChanged();
}
void AppModel::setIsFinishingTake(bool finishing) {
    if (storeChanged(isFinishingTake_, finishing)) Q_EMIT isFinishingTakeChanged();
}
void AppModel::setLastSaves(std::map<QString, QUuid> saves) {
    if (storeChanged(lastSaves_, std::move(saves))) Q_EMIT lastSavesChanged();
}
void AppModel::setDraggingFileName(std::optional<QString> name) {
    if (storeChanged(draggingFileName_, std::move(name))) Q_EMIT draggingFileNameChanged();
}
void AppModel::setLastCopy(std::optional<QUuid> token) {
    if (storeChanged(lastCopy_, std::move(token))) Q_EMIT lastCopyChanged();
}
void AppModel::setLastRevealedURL(std::optional<QString> url) {
    if (storeChanged(lastRevealedURL_, std::move(url))) Q_EMIT lastRevealedURLChanged();
}
void AppModel::setKeyboardFocusedChord(std::optional<int> chord) {
    if (storeChanged(keyboardFocusedChord_, chord)) Q_EMIT keyboardFocusedChordChanged();
}
void AppModel::setWaiting(std::optional<Waiting> waiting) {
    if (storeChanged(waiting_, std::move(waiting))) Q_EMIT waitingChanged();
}
void AppModel::addExportUnderWay(const QUuid& id) {
    exportsUnderWay_.emplace(id, ModelTask());
    Q_EMIT exportsUnderWayChanged();
}
void AppModel::removeExportUnderWay(const QUuid& id) {
    if (exportsUnderWay_.erase(id) > 0) Q_EMIT exportsUnderWayChanged();
}

}  // namespace kiv
