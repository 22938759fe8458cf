/*
 * Assembles the model from its services, stored settings and child components, and holds the basic
 * setters of its observed state. Construction writes fields directly, without signals, and then
 * does by hand what a signal would have triggered. Afterwards a setter stores the value first and
 * emits only if it differed, whereas the request counters emit on every call. Changes to clips are
 * announced through one method that refreshes the search before any listener runs.
 */
#include "app/app_model.h"

#include "app/app_settings.h"
#include "app/observed_value.h"
#include "audio/clip_player.h"
#include "library/export/export_cache.h"
#include "library/library_folders.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/file_drag.h"
#include "platform/desktop/file_manager.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_scheduled_player.h"

namespace kiv {
namespace {

// Only the factory is made here; the shared connection is asked for each time the factory is
// called.
ClipPlayer::EngineFactory soundServerEngine() {
    return [] { return std::make_unique<PulseScheduledPlayer>(PulseConnection::shared()); };
}

}  // namespace

// Members are initialised in the header's declaration order. Components given *this before store_,
// player_ and take_ receive a model whose later members do not exist yet, so their constructors
// must not use them.
AppModel::AppModel(QList<Recording> recordings, std::optional<LibraryStore> store, AppServices services,
                   QObject* parent)
    : QObject(parent),
      clock_(services.clock ? services.clock : &Clock::system()),
      defaults_(services.defaults ? services.defaults : &UserDefaults::standard()),
      alerts_(services.alerts),
      pasteboard_(services.pasteboard),
      freeSpace_(services.freeSpace),
      recordings_(std::move(recordings)),
      playhead_(new Playhead(*clock_, this)),
      history_(new UndoHistory(*this)),
      toasts_(new Toasts(*clock_, this)),
      playback_(new Playback(*this)),
      popups_(new Popups(*this)),
      edits_(new ClipEdits(*this)),
      clipExport_(new ClipExport(*this, services)),
      liveLevels_(new LiveLevels(this)),
      store_(std::move(store)),
      player_(std::make_unique<ClipPlayer>(services.playerEngine ? services.playerEngine : soundServerEngine(),
                                           recordingsFolder(), *clock_)),
      take_(std::make_unique<TakeSession>(*this)) {
    // Unlike the clock and the defaults, these two have no fallback. The caller must supply them
    // and keep them alive as long as the model, which holds plain pointers.
    Q_ASSERT(alerts_ && pasteboard_);
    // An empty library leaves the selection empty.
    if (!recordings_.empty()) selectedID_ = recordings_.front().id;

    // Read once; the values go straight in, without writing anything back.
    const AppSettings settings = AppSettings::read(*defaults_);
    exportFormat_ = settings.exportFormat;
    autoTrim_ = settings.autoTrim;
    listHidden_ = settings.listHidden;
    showsInMenuBar_ = settings.showsInMenuBar;
    normalizeOn_ = settings.normalizeOn;
    // Assigning the field tells nobody, so the loaded value is published explicitly, as is the
    // export quality below.
    publishNormalize(normalizeOn_);
    exportQuality_ = settings.exportQuality;
    publishExportQuality(exportQuality_);
    defaults_->remove(SettingKeys::retiredLoop);
    // inputs_ is null up to this point, so nothing built in the initialiser list may rely on it
    // while being constructed.
    inputs_ = new Inputs(*this, settings);
    connect(inputs_, &Inputs::sourceAppsChanged, popups_, &Popups::keepSourceHighlight);
    connect(inputs_, &Inputs::micDevicesChanged, popups_, &Popups::keepSourceHighlight);
    // The output is made ready for the selected clip ahead of Space, which then only starts it.
    const auto prepareSelected = [this] {
        // Nothing is prepared without a selected clip or while a take records.
        if (const Recording* clip = selectedRecordingPointer(); clip && !take_->isRecording()) player_->prepareSoon(*clip);
    };
    // The signal also follows changes to clips, not just a new selection, so an edited clip is
    // prepared again.
    connect(this, &AppModel::selectedRecordingChanged, this, prepareSelected);
    // The first selection was written without a signal, so the first preparation needs a direct
    // call.
    prepareSelected();
}

// Timers are tied to this object and die with it; background results check that it still exists.
AppModel::~AppModel() = default;

ModelTask AppModel::after(Clock::Duration delay, std::function<void()> fn) {
    ModelTask task;
    task.sleepThen(*clock_, delay, this, std::move(fn));
    return task;
}

// A linear search that returns the first match. Check for -1 before indexing, and look the
// position up again after the list changes.
int AppModel::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < recordings_.size(); ++i)
        if (recordings_[i].id == id) return static_cast<int>(i);
    return -1;
}

void AppModel::notifyRecordingsChanged(bool selectedMayChange) {
    // This must come before the signals: a listener that reads the filtered clips at once would
    // otherwise get the result kept from the old list.
    search_.clipsChanged();
    Q_EMIT recordingsChanged();
    Q_EMIT filteredRecordingsChanged();
    if (selectedMayChange) Q_EMIT selectedRecordingChanged();
}

// MARK: whole-value setters of observed state without a store effect

void AppModel::setSelectedID(std::optional<QUuid> id) {
    // Selecting the same id again stops here without a signal. The id is not checked against the
    // library.
    if (!storeChanged(selectedID_, std::move(id))) return;
    Q_EMIT selectedIDChanged();
    Q_EMIT selectedRecordingChanged();
}

void AppModel::setLoopedClips(QSet<QUuid> clips) {
    // The new value is already in place when the signal goes out, so a listener calling the getter
    // reads it. The other setters keep this order.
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
void AppModel::setEditing(const Editing& editing) {
    if (storeChanged(editing_, editing)) Q_EMIT editingChanged();
}
void AppModel::setDraftTitle(const QString& title) {
    if (storeChanged(draftTitle_, title)) Q_EMIT draftTitleChanged();
}
void AppModel::setFileDropHold(std::optional<FileDropHold> hold) {
    if (storeChanged(fileDropHold_, hold)) Q_EMIT fileDropHoldChanged();
}
void AppModel::setFileBeingAnalyzed(std::optional<QUuid> id) {
    if (storeChanged(fileBeingAnalyzed_, std::move(id))) Q_EMIT fileBeingAnalyzedChanged();
}
void AppModel::requestSearchFocus() {
    // A counter makes repeated requests visible: two in a row go from 0 to 1 to 2 and notify
    // twice, where a flag already set would not change.
    ++searchFocusRequest_;
    Q_EMIT searchFocusRequestChanged();
}
void AppModel::setScrollTarget(std::optional<QUuid> id) {
    // Asking for the same clip twice notifies once; the target has to be cleared or changed in
    // between to notify again.
    if (storeChanged(scrollTarget_, std::move(id))) Q_EMIT scrollTargetChanged();
}
void AppModel::requestScrollToTop() {
    ++scrollToTop_;
    Q_EMIT scrollToTopChanged();
}
void AppModel::setIsSearchFocused(bool focused) {
    if (storeChanged(isSearchFocused_, focused)) Q_EMIT isSearchFocusedChanged();
}
void AppModel::setPendingChordClick(std::optional<PendingChordClick> click) {
    // Index and clip are compared together, so chord 2 of one clip and chord 2 of another are
    // different clicks.
    if (storeChanged(pendingChordClick_, std::move(click))) Q_EMIT pendingChordClickChanged();
}
void AppModel::setKeyboardFocusedChord(std::optional<int> chord) {
    // Chord 0 is a real cell; an empty optional means that no cell has the focus.
    if (storeChanged(keyboardFocusedChord_, chord)) Q_EMIT keyboardFocusedChordChanged();
}

}  // namespace kiv
