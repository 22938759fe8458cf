/*
 * Renders clips to audio or MIDI files and delivers them to a save target, the pasteboard, the
 * clips folder, a sharing service or a drag. Requests go through exportThen, which completes at
 * once from a ready file or later from a background render; drag-out instead returns an empty path
 * until the file exists. A long render gets a token, kept in waiting_, and later steps compare
 * theirs with it, so a newer request takes over the progress overlay. Saves and copies keep tokens
 * of their own, which decide whether a late result still counts. waitForExports holds up quitting
 * for a limited time while renders run.
 */
#include "app/clip_export.h"

#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "app/app_services.h"
#include "app/export_errors.h"
#include "app/observed_value.h"
#include "app/pasteboard.h"
#include "app/usage_events.h"
#include "library/export/export_cache.h"
#include "library/export/export_folder.h"
#include "library/export/midi_export.h"
#include "library/library_error.h"
#include "platform/core/app_paths.h"
#include "platform/core/file_replacement.h"
#include "platform/core/log_category.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/file_drag.h"
#include "platform/desktop/file_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QVariantMap>
#include <QtConcurrent>

#include <chrono>
#include <cmath>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Kept length up to which an export shows no wait. The tests use a plain greater-than, so exactly
// 20 s still counts as short.
constexpr double shortRegionSeconds = 20;
// Time from the start of a wait to its first progress check. A render that ends sooner never puts
// up an overlay.
constexpr auto overlayDelay = 300ms;
constexpr auto progressPoll = 50ms;
// How long a finished overlay stays at 100 % before endExportWait's timer takes it away.
constexpr auto overlayFade = 550ms;
constexpr auto exportsPoll = 50ms;
// Time running exports get before they are cancelled at quit. With cancelGrace on top, quitting
// waits about 12 s at the longest.
constexpr auto exportsQuitLimit = 10s;
// What a cancelled render may still take to stop; then quitting goes on without it.
constexpr auto cancelGrace = 2s;

const QString exportFailedTitle = QStringLiteral("Couldn't export the clip");

// inF and outF are fractions of the whole clip: a 60 s clip kept from 0.25 to 0.5 gives 0.25 * 60
// = 15 s, which is a short region, while 0.25 to 0.75 gives 30 s and gets a wait.
double keptSeconds(const Recording& clip) { return (clip.outF - clip.inF) * clip.duration; }

constexpr auto savedFlashTime = 1600ms;
constexpr auto copiedFlashTime = 1400ms;
constexpr auto dragReadyTime = 2500ms;
// Written after a successful save and read first by makeSavePanel, so the next panel opens where
// the last file went.
const QString saveFolderKey = QStringLiteral("saveFolder");
const QString midiFolderKey = QStringLiteral("midiExportFolder");

// Gives one spelling per path, so that "a/../b.m4a" and "b.m4a" are the same key in lastSaves_. It
// works on the text of the path alone: symbolic links are not resolved and case is kept.
QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QString folderOf(const QString& path) { return QFileInfo(standardized(path)).absolutePath(); }

// Suffixes without a name of their own are put in capitals: "wav" becomes "WAV audio".
QString filterName(const QString& suffix) {
    if (suffix == QStringLiteral("mid")) return QStringLiteral("MIDI file");
    if (suffix == QStringLiteral("m4a")) return QStringLiteral("MPEG-4 audio");
    return suffix.toUpper() + QStringLiteral(" audio");
}

// `what` is the verb of the message, such as "read". The three texts go in with a single arg call,
// so a "%2" inside a file name is not taken for a placeholder.
[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason) {
    throw LibraryError(QStringLiteral("Couldn’t %1 “%2”: %3").arg(what, QFileInfo(path).fileName(), reason));
}

// Rethrows the exception being handled to sort it by type, so it may only be called inside a catch
// block; elsewhere the bare throw would end the program. Something that matches none of the three
// handlers passes on to the caller.
QString describeError() {
    try {
        throw;
    } catch (const LibraryError& error) {
        return error.description();
    } catch (const FileReplacementError& error) {
        return QStringLiteral("Couldn’t write “%1”: %2").arg(QFileInfo(error.path()).fileName(), error.reason());
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

QString label(SharingService::Kind item) {
    switch (item) {
        case SharingService::Kind::airDrop: return QStringLiteral("AirDrop");
        case SharingService::Kind::mail: return QStringLiteral("Mail");
        case SharingService::Kind::messages: return QStringLiteral("Messages");
        case SharingService::Kind::notes: return QStringLiteral("Notes");
    }
    return {};
}

// The copy of `file` in `folder`, selected in the file manager: an identical copy made earlier, else a
// new one under the first free name.
QString copyAndSelect(const QString& file, const QString& folder, FileManager& fileManager) {
    // Showing the same clip again selects the copy already there instead of adding another.
    if (const auto existing = ExportFolder::existingExportCopy(file, folder)) {
        fileManager.showItem(*existing);
        return *existing;
    }
    // The name has to be free because QFile::copy refuses to overwrite an existing file.
    const QString destination = ExportFolder::freeExportName(QFileInfo(file).fileName(), folder);
    if (!QFile::copy(file, destination)) {
        QFile::remove(destination);
        throw LibraryError(QStringLiteral("Couldn’t copy the clip to “%1”.").arg(folder));
    }
    fileManager.showItem(destination);
    return destination;
}

// The desktop's own panels and file manager hold no state of their own.
FilePanels& defaultFilePanels() {
    // Built on first use and kept until the program exits, so the pointer held in panels_ stays
    // good for as long as any ClipExport needs it. The file manager below works the same way.
    static FileDialogPanels panels;
    return panels;
}
FileManager& defaultFileManager() {
    static FileManager manager;
    return manager;
}

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace

// A service left null falls back to the desktop's own. Panels and file manager are kept as plain
// pointers, so the ones passed in must outlive this object.
ClipExport::ClipExport(AppModel& model, const AppServices& services)
    : QObject(&model),
      model_(model),
      panels_(services.panels ? services.panels : &defaultFilePanels()),
      fileManager_(services.fileManager ? services.fileManager : &defaultFileManager()),
      primaryButtonDown_(services.primaryButtonDown ? services.primaryButtonDown : FileDrag::primaryButtonDown),
      exports_(std::make_unique<ExportCache>(services.startRender ? services.startRender
                                                                  : ExportCache::onSharedPool)) {}

// The purge works on a raw pointer to the cache. Members are destroyed after this body has run, so
// waiting here keeps exports_ alive until the purge has finished with it.
ClipExport::~ClipExport() { exportPurge_.waitForFinished(); }

// Clears stale cache entries on a pool thread, so launch doesn't wait for it. The future goes into
// exportPurge_, which the destructor waits on.
void ClipExport::purgeCacheAtLaunch() {
    ExportCache* cache = exports_.get();
    exportPurge_ = QtConcurrent::run(QThreadPool::globalInstance(), [cache] {
        QThread::currentThread()->setPriority(QThread::LowPriority);
        cache->purgeStale();
    });
}

// MARK: observed state

void ClipExport::setCopyFlash(bool shown) {
    // The setters from here on signal only when storeChanged returns true, so views aren't woken
    // by a call it reports as no change.
    if (storeChanged(copyFlash_, shown)) Q_EMIT copyFlashChanged();
}
void ClipExport::setSaveFlash(bool shown) {
    if (storeChanged(saveFlash_, shown)) Q_EMIT saveFlashChanged();
}
// Signals on each call without a storeChanged test, so two copies in quick succession both reach
// the views even while copyFlash_ is still on.
void ClipExport::countCopy() {
    ++copyCount_;
    Q_EMIT copyCountChanged();
}
void ClipExport::setExportWait(std::optional<ExportWait> wait) {
    if (storeChanged(exportWait_, std::move(wait))) Q_EMIT exportWaitChanged();
}
void ClipExport::setDragReadyShown(bool shown) {
    if (storeChanged(dragReadyShown_, shown)) Q_EMIT dragReadyShownChanged();
}
void ClipExport::setDraggingFileName(std::optional<QString> name) {
    if (storeChanged(draggingFileName_, std::move(name))) Q_EMIT draggingFileNameChanged();
}
void ClipExport::setLastSaves(std::map<QString, QUuid> saves) {
    if (storeChanged(lastSaves_, std::move(saves))) Q_EMIT lastSavesChanged();
}
void ClipExport::setLastCopy(std::optional<QUuid> token) {
    if (storeChanged(lastCopy_, std::move(token))) Q_EMIT lastCopyChanged();
}
void ClipExport::setLastRevealedURL(std::optional<QString> url) {
    if (storeChanged(lastRevealedURL_, std::move(url))) Q_EMIT lastRevealedURLChanged();
}
void ClipExport::setWaiting(std::optional<Waiting> waiting) {
    if (storeChanged(waiting_, std::move(waiting))) Q_EMIT waitingChanged();
}
// The set of keys is what counts here: the task stored beside the id is an empty one, and
// checkExportsGone asks only whether the map is empty.
void ClipExport::addExportUnderWay(const QUuid& id) {
    exportsUnderWay_.emplace(id, ModelTask());
    Q_EMIT exportsUnderWayChanged();
}
// Signals only if the id was there, so removing it twice is harmless.
void ClipExport::removeExportUnderWay(const QUuid& id) {
    if (exportsUnderWay_.erase(id) > 0) Q_EMIT exportsUnderWayChanged();
}

// Gives views an invalid QVariant, null in QML, when there is no overlay. A finished overlay is
// still reported, with "finished" true, until its fade time is over.
QVariant ClipExport::exportWaitForViews() const {
    if (!exportWait_) return {};
    // Indexed by the number of ExportWait::Kind, so the order must follow the enum; a kind added
    // there needs its name here, or the lookup runs past the end.
    static const char* const kinds[] = {"copying", "saving", "preparing", "drag"};
    return QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kinds[static_cast<int>(exportWait_->kind)])},
                       {QStringLiteral("id"), idText(exportWait_->id)},
                       {QStringLiteral("title"), exportWait_->title},
                       {QStringLiteral("fraction"), exportWait_->fraction},
                       {QStringLiteral("percentText"), exportWait_->percentText()},
                       {QStringLiteral("finished"), exportWait_->finishedAt.has_value()}};
}

// The result points into the model's own list and must not be kept across a change of the clips.
// latestVersion and exportFileForDrag copy the clip straight away. An unknown id gives null.
const Recording* ClipExport::clipWithID(const QUuid& id) const {
    for (const Recording& clip : model_.recordings())
        if (clip.id == id) return &clip;
    return nullptr;
}

// Runs `fn` once on the model's clock, with this object as context. The returned task is the
// handle for cancelling; endExportWait drops it and guards its callback by comparing times
// instead.
ModelTask ClipExport::after(Clock::Duration delay, std::function<void()> fn) {
    ModelTask task;
    task.sleepThen(model_.clock(), delay, this, std::move(fn));
    return task;
}

// A task cancelled before it fires leaves the flag alone: a newer one owns it and has its own timer.
void ClipExport::dismissLater(std::optional<ModelTask>& task, Clock::Duration delay, std::function<void()> dismiss) {
    // `task` is captured by reference, so it must be a member such as saveTask_ and not a local.
    // Cancelling first restarts the time: a second save 1000 ms after the first keeps its flash
    // until 2600 ms, not 1600 ms.
    cancelTask(task);
    task = after(delay, [&task, dismiss = std::move(dismiss)] {
        task.reset();
        dismiss();
    });
}

// Rounds down so that 100% appears only when the fraction reaches 1: 0.996 still shows 99%.
QString ExportWait::percentText() const {
    return QString::number(static_cast<long long>(std::floor(fraction * 100))) + u'%';
}

// MARK: requests and the export wait

void ClipExport::reportMissingAudio(const Recording& recording) {
    model_.presentError(exportFailedTitle,
                        QStringLiteral("The audio file of “%1” is missing, so it can’t be exported.").arg(recording.title));
}

// Three ways out: missing audio shows an error and never calls `completion`; a ready file calls it
// before this method returns; otherwise it is called after the render, if the result is still
// wanted. Since it may run at once, callers must set up what it checks beforehand, as copyClip
// does with lastCopy_ and saveClip with its claimed target. With `handOut` the completion gets the
// path from ExportCache::handOut instead of the cached file itself.
void ClipExport::exportThen(const Recording& recording, bool handOut, ExportWait::Kind kind,
                            ExportCompletion completion) {
    if (!model_.hasAudio(recording)) {
        reportMissingAudio(recording);
        return;
    }
    const ExportCache::Key key = ExportCache::Key::make(recording, model_.exportFormat());
    if (const auto file = exports().readyFile(key)) {
        completion(handOut ? exports().handOut(*file) : *file, false);
        return;
    }
    // A short region shows no wait, but its render still runs off the main thread.
    std::optional<QUuid> token;
    // Without a token there is no overlay, and the result is delivered whatever is selected by
    // then.
    if (keptSeconds(recording) > shortRegionSeconds) token = beginExportWait(kind, recording, key);
    renderInBackground(recording, handOut, kind, token, std::move(completion));
}

// Starts the render and delivers its file through `body`. Two ids are in play: `id` counts the
// render for waitForExports until it ends either way, while `token` names the wait on screen and
// is empty for short regions.
void ClipExport::renderInBackground(const Recording& recording, bool handOut, ExportWait::Kind kind,
                                    std::optional<QUuid> token, ExportCompletion completion) {
    const QUuid id = QUuid::createUuid();
    addExportUnderWay(id);
    const ExportCache::Key key = ExportCache::Key::make(recording, model_.exportFormat());
    // The render can outlast this object, so the callback holds a QPointer and gives up when it
    // has become null.
    const QPointer<ClipExport> self(this);
    const auto body = [self, kind, token, key, handOut, completion](const QString& file) {
        if (!self) return;
        const auto deliver = [&](bool waited) { completion(handOut ? self->exports().handOut(file) : file, waited); };
        if (!token) {
            deliver(false);
            return;
        }
        // A save skips these checks because the user has already chosen its target: it goes ahead
        // when the selection changes or a newer wait begins, and ownsSaveTarget decides later
        // whether it still counts.
        if (kind != ExportWait::Kind::saving) {
            // A copy, share or reveal is only wanted while its clip is shown with the same audio.
            if (!self->waiting_ || self->waiting_->token != *token) return;
            const Recording* selected = self->model_.selectedRecordingPointer();
            if (!selected ||
                !ExportCache::Key::sameAudio(ExportCache::Key::make(*selected, self->model_.exportFormat()), key)) {
                // The render did succeed, so the overlay runs to 100%, but the file isn't
                // delivered: the selected clip no longer has this audio.
                self->endExportWait(*token, true);
                return;
            }
        }
        // endExportWait tells whether an overlay was showing, and that becomes the completion's
        // `waited`. For a save whose wait was replaced it is false, and the file is delivered all
        // the same.
        deliver(self->endExportWait(*token, true));
    };
    // The continuation takes the future itself, so it also runs when the render ended with an
    // exception; that is where the id is removed and the error looked at. With `this` as context
    // it runs on this object's thread.
    exports().withFile(recording, model_.exportFormat(), body).then(this, [this, id, token](QFuture<void> done) {
        removeExportUnderWay(id);
        const std::exception_ptr error = failureOf(done);
        if (!error) return;
        // The wait ends first, so no overlay is left behind the error. A cancelled export ends
        // silently.
        if (token) endExportWait(*token, false);
        if (!isExportCancellation(error)) model_.presentError(exportFailedTitle, describeExportError(error));
    });
}

// Returns the file within the call. For a drag an empty result may just mean that the render is
// still going, since exportFileForDrag doesn't wait for it; otherwise nullopt follows an error
// already shown. renderNow's exceptions stop here.
std::optional<QString> ClipExport::exportFile(const Recording& recording, bool forDrag) {
    if (forDrag) {
        const auto file = exportFileForDrag(recording.id.toString(QUuid::WithoutBraces));
        return file.isEmpty() ? std::nullopt : std::optional(file);
    }
    if (!model_.hasAudio(recording)) {
        reportMissingAudio(recording);
        return std::nullopt;
    }
    try {
        return exports().renderNow(recording, model_.exportFormat());
    } catch (...) {
        model_.presentError(exportFailedTitle, describeExportError(std::current_exception()));
        return std::nullopt;
    }
}

// Makes this the one current wait. The former render isn't stopped, but its token no longer
// matches, so its copy, share or reveal is dropped and its polling ends.
QUuid ClipExport::beginExportWait(ExportWait::Kind kind, const Recording& recording, const ExportCache::Key& key) {
    const QUuid token = QUuid::createUuid();
    setWaiting(Waiting{token, kind});
    waitingKey_ = key;
    cancelTask(waitTask_);
    // An overlay still in progress goes at once; a finished one is left to its own fade timer.
    if (exportWait_ && !exportWait_->finishedAt) setExportWait(std::nullopt);
    cancelTask(dragReadyTask_);
    setDragReadyShown(false);
    ModelTask task;
    // The same task goes into waitTask_, the callback and each later poll, and watchExportWait
    // tests it for cancellation first. Through it cancelTask(waitTask_) can end the polling at any
    // step.
    waitTask_ = task;
    task.sleepThen(model_.clock(), overlayDelay, this, [this, token, kind, key, title = recording.title, task] {
        watchExportWait(token, kind, key, title, task);
    });
    return token;
}

void ClipExport::watchExportWait(const QUuid& token, ExportWait::Kind kind, const ExportCache::Key& key,
                                 const QString& title, ModelTask task) {
    // Stops the chain of polls for good once the wait was cancelled or replaced, since nothing
    // below schedules another one.
    if (task.isCancelled() || !waiting_ || waiting_->token != token) return;
    // A drag may start from a clip that isn't selected, so its wait doesn't depend on the
    // selection. The other kinds take the overlay down once the selected clip's audio differs.
    if (kind != ExportWait::Kind::drag) {
        const Recording* selected = model_.selectedRecordingPointer();
        if (!selected || !ExportCache::Key::sameAudio(ExportCache::Key::make(*selected, model_.exportFormat()), key)) {
            endExportWait(token, false);
            return;
        }
    }
    // The first check comes 300 ms after the wait began, then one each 50 ms. Without a progress
    // value the other kinds leave the overlay as it is and poll on, because the render's callback
    // ends their wait.
    if (const auto progress = exports().progress(key)) {
        setExportWait(ExportWait{kind, token, title, *progress, std::nullopt});
    } else if (kind == ExportWait::Kind::drag) {
        // A drag has no completion to end its wait, so this poll does it: no progress means the
        // render is over, and hasFile tells whether it left a file.
        finishDragWait(token, exports().hasFile(key));
        return;
    }
    task.sleepThen(model_.clock(), progressPoll, this, [this, token, kind, key, title, task] {
        watchExportWait(token, kind, key, title, task);
    });
}

// Returns true only when it ended an overlay that was on screen and unfinished. A stale token, a
// second call with the same token, or a render that ended before the overlay appeared all give
// false. The token must match, so an old render can't close a newer wait.
bool ClipExport::endExportWait(const QUuid& token, bool success) {
    if (!waiting_ || waiting_->token != token) return false;
    setWaiting(std::nullopt);
    waitingKey_.reset();
    cancelTask(waitTask_);
    if (!exportWait_ || exportWait_->finishedAt) return false;
    if (!success) {
        setExportWait(std::nullopt);
        return true;
    }
    // Shows a full bar for a moment instead of vanishing at the last polled value. The time set
    // here also identifies this overlay for the timer below.
    ExportWait finished = *exportWait_;
    finished.fraction = 1.0;
    finished.finishedAt = model_.clock().wallNow();
    setExportWait(finished);
    // A newer overlay is left alone.
    after(overlayFade, [this, at = finished.finishedAt] {
        if (exportWait_ && exportWait_->finishedAt == at) setExportWait(std::nullopt);
    });
    return true;
}

// Calls `done` once no export is under way, which may be before this method returns. A second call
// cancels the first watch, whose `done` is then never called.
void ClipExport::waitForExports(std::function<void()> done) {
    cancelTask(exportsWatch_);
    checkExportsGone(std::move(done), model_.clock().now() + exportsQuitLimit, false);
}

// Runs in two phases. Up to 10 s it just waits; then it cancels what is left, sets `cancelled` and
// a new deadline 2 s later. If exports remain at that point too, it logs how many and calls `done`
// anyway, so a stuck render can't block quitting.
void ClipExport::checkExportsGone(std::function<void()> done, Clock::TimePoint deadline, bool cancelled) {
    if (exportsUnderWay_.empty()) {
        exportsWatch_.reset();
        done();
        return;
    }
    if (model_.clock().now() >= deadline) {
        if (cancelled) {
            consoleLine(QStringLiteral("quitting with %1 export(s) that did not stop").arg(exportsUnderWay_.size()));
            exportsWatch_.reset();
            done();
            return;
        }
        consoleLine(QStringLiteral("cancelling %1 export(s) still running at quit").arg(exportsUnderWay_.size()));
        exports().cancelAll();
        cancelled = true;
        deadline = model_.clock().now() + cancelGrace;
    }
    // The lambda is mutable so that `done` can be moved along from poll to poll.
    exportsWatch_ = after(exportsPoll, [this, done = std::move(done), deadline, cancelled]() mutable {
        checkExportsGone(std::move(done), deadline, cancelled);
    });
}

// Renders ahead of time, so that a later exportThen or drag finds a ready file. keepOnly comes
// before the audio check and so runs for a clip without audio as well.
void ClipExport::prepareExport(const Recording& recording) {
    exports().keepOnly(recording.id);
    if (!model_.hasAudio(recording)) return;
    // The result and any error are only of use to a later request, which finds the ready file.
    exports().awaitFile(recording, model_.exportFormat()).then(this, [](QFuture<QString> done) { failureOf(done); });
}

// Text that isn't the id of a clip in the model does nothing.
void ClipExport::prepareExport(const QString& clipID) {
    if (const Recording* clip = clipWithID(QUuid::fromString(clipID))) prepareExport(*clip);
}

// MARK: saving clips and chords

SavePanelRequest ClipExport::makeSavePanel(const QString& name, const QString& suffix) const {
    // The start folder is the one last saved to, else the MIDI folder setting, else
    // Documents/KIV/Clips under the home folder.
    SavePanelRequest request{name, {}, suffix, filterName(suffix)};
    if (const auto folder = model_.defaults().string(saveFolderKey)) request.startFolder = *folder;
    else if (const auto midiFolder = model_.defaults().string(midiFolderKey)) request.startFolder = *midiFolder;
    else request.startFolder = AppPaths::homeFolder() + QStringLiteral("/Documents/KIV/Clips");
    return request;
}

// The clip may be edited while a save panel is open, so the model's current version is what gets
// exported. If it was deleted meanwhile, the copy taken before the panel opened is used.
Recording ClipExport::latestVersion(const Recording& recording) const {
    const Recording* latest = clipWithID(recording.id);
    return latest ? *latest : recording;
}

// Missing audio is reported before the panel opens, so nobody picks a name for a clip that can't
// be saved. A cancelled panel ends the request without a message.
void ClipExport::exportAudio() {
    model_.popups().closePopup();
    const auto clip = model_.selectedRecording();
    if (!clip || model_.take().isRecording()) return;
    if (!model_.hasAudio(*clip)) {
        reportMissingAudio(*clip);
        return;
    }
    const QString suffix = rawValue(model_.exportFormat());
    const auto target = panels_->save(makeSavePanel(clip->exportBaseName() + u'.' + suffix, suffix));
    if (target) saveClip(latestVersion(*clip), *target);
}

void ClipExport::exportChordsMIDI() {
    model_.popups().closePopup();
    if (!model_.canExportChords()) return;
    // Relies on canExportChords being true only with a clip selected; the selection isn't tested
    // again here.
    const Recording clip = *model_.selectedRecording();
    const auto data = MIDIExport::fileData(clip);
    // No MIDI data means no panel at all, so the user isn't asked for a name with nothing to
    // write.
    if (!data) return;
    const auto target = panels_->save(makeSavePanel(clip.exportBaseName() + QStringLiteral(".mid"), QStringLiteral("mid")));
    if (!target) return;
    try {
        replaceFile(*target, *data);
    } catch (const std::exception&) {
        model_.presentError(QStringLiteral("Couldn't save the chords"), describeError());
        return;
    }
    // Remembered after the write, so a folder that couldn't be written to doesn't become the next
    // start folder.
    model_.defaults().setString(saveFolderKey, folderOf(*target));
    flashSaved();
    recordUsage(QStringLiteral("midi_exported"));
}

void ClipExport::exportAudioAndMIDI() {
    model_.popups().closePopup();
    if (!model_.canExportChords()) return;
    const Recording clip = *model_.selectedRecording();
    if (!model_.hasAudio(clip)) {
        reportMissingAudio(clip);
        return;
    }
    const auto midi = MIDIExport::fileData(clip);
    if (!midi) return;
    const QString suffix = rawValue(model_.exportFormat());
    const auto target = panels_->save(makeSavePanel(clip.exportBaseName() + u'.' + suffix, suffix));
    if (!target) return;
    // Claimed before the render starts, so that a later save to the same path wins even if its own
    // render finishes first.
    const QUuid token = claimSaveTarget(*target);
    exportThen(latestVersion(clip), false, ExportWait::Kind::saving,
               [self = QPointer<ClipExport>(this), token, target = *target, midi = *midi](const QString& file, bool) {
                   if (self) self->saveClipAndChords(file, token, target, midi);
               });
}

// The target is written only if this request still holds it when the file arrives. An error leaves
// the remembered folder and the flash untouched.
void ClipExport::saveClip(const Recording& recording, const QString& target) {
    const QUuid token = claimSaveTarget(target);
    exportThen(recording, false, ExportWait::Kind::saving,
               [self = QPointer<ClipExport>(this), token, target](const QString& file, bool) {
                   if (!self || !self->ownsSaveTarget(token, target)) return;
                   try {
                       copyReplacingAtomically(target, file);
                   } catch (const std::exception&) {
                       self->model_.presentError(QStringLiteral("Couldn't save the clip"), describeError());
                       return;
                   }
                   self->model_.defaults().setString(saveFolderKey, folderOf(target));
                   self->flashSaved();
                   recordClipExported(target, QStringLiteral("save"));
               });
}

// Keeps one token per target path, the newest. Saving twice to the same path replaces the first
// token, so the first render's file is discarded when it arrives; saves to different paths don't
// affect each other.
QUuid ClipExport::claimSaveTarget(const QString& target) {
    const QUuid token = QUuid::createUuid();
    auto saves = lastSaves_;
    saves[standardized(target)] = token;
    setLastSaves(std::move(saves));
    return token;
}

// Tests the claim and uses it up: a true answer removes the entry, so asking again with the same
// token gives false. Call it once, just before writing.
bool ClipExport::ownsSaveTarget(const QUuid& token, const QString& target) {
    const QString key = standardized(target);
    const auto it = lastSaves_.find(key);
    if (it == lastSaves_.end() || it->second != token) return false;
    auto saves = lastSaves_;
    saves.erase(key);
    setLastSaves(std::move(saves));
    return true;
}

void ClipExport::saveClipAndChords(const QString& file, const QUuid& token, const QString& target,
                                   const QByteArray& midiData) {
    if (ownsSaveTarget(token, target)) writeClipAndChords(file, midiData, target);
}

void ClipExport::writeClipAndChords(const QString& file, const QByteArray& midiData, const QString& target) {
    const QFileInfo audio(standardized(target));
    // completeBaseName drops only the last suffix, so "Song.v2.m4a" gets "Song.v2.mid" beside it.
    const QString midiPath = audio.absolutePath() + u'/' + audio.completeBaseName() + QStringLiteral(".mid");
    // A .mid beside an audio file being replaced goes with it; beside a new one it may be something
    // else's. Asked before anything is written, so "Cancel" leaves no audio file behind.
    if (!audio.exists() && QFileInfo::exists(midiPath) && !confirmReplace(midiPath)) return;
    try {
        // The audio goes first and the chords second. If the chords fail, the audio is already in
        // place; the error is shown and neither the folder nor the flash is set.
        copyReplacingAtomically(target, file);
        RelatedFile::write(midiPath, target, midiData);
    } catch (const std::exception&) {
        model_.presentError(QStringLiteral("Couldn't save the clip and its chords"), describeError());
        return;
    }
    model_.defaults().setString(saveFolderKey, audio.absolutePath());
    flashSaved();
    recordClipExported(target, QStringLiteral("save"));
    recordUsage(QStringLiteral("midi_exported"));
}

// Only the primary button counts as consent; any other response keeps the existing file.
bool ClipExport::confirmReplace(const QString& path) {
    const QFileInfo info(path);
    const QString title = QStringLiteral("Replace “%1”?").arg(info.fileName());
    // The no-break spaces keep the last three words on one line when the alert wraps its text.
    const QString text = QStringLiteral("A file with this name is already in %1. Replacing it\u00A0overwrites\u00A0it.")
                             .arg(QFileInfo(info.absolutePath()).fileName());
    return model_.alerts().runModal({title, text, QStringLiteral("Replace"), QStringLiteral("Cancel")}) == alertPrimaryResponse;
}

// Copies in pieces of 1 MiB, so memory use doesn't grow with the clip: a 2.5 MiB file takes three
// reads. commit is reached only after the source was read to its end; a read error throws before
// it.
void ClipExport::copyReplacingAtomically(const QString& destination, const QString& source) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) fail(QStringLiteral("read"), source, in.errorString());
    FileReplacement out(destination);
    constexpr qint64 chunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray bytes = in.read(chunk);
        // read returns an empty array on failure too, so the error state has to be checked;
        // without it a failed read would count as an empty piece.
        if (bytes.isEmpty() && in.error() != QFileDevice::NoError) fail(QStringLiteral("read"), source, in.errorString());
        out.write(bytes);
    }
    out.commit();
}

// Cancelling the copy timer means it won't clear its flag any more, so the flag is cleared here by
// hand. flashCopied does the same the other way round, which keeps the two flashes from showing
// together.
void ClipExport::flashSaved() {
    cancelTask(copyTask_);
    setCopyFlash(false);
    setSaveFlash(true);
    Q_EMIT model_.announcement(QStringLiteral("Saved"));
    dismissLater(saveTask_, savedFlashTime, [this] { setSaveFlash(false); });
}

// MARK: copy, share and reveal

void ClipExport::copyClip() {
    const auto clip = model_.selectedRecording();
    if (!clip || model_.take().isRecording()) return;
    if (!model_.hasAudio(*clip)) {
        reportMissingAudio(*clip);
        return;
    }
    const QUuid copyID = QUuid::createUuid();
    // Taken before the render, so that copyToPasteboard can tell whether anything else was copied
    // while it ran.
    const std::int64_t changeCount = model_.pasteboard().changeCount();
    setLastCopy(copyID);
    // Asks without handOut, because copyToPasteboard hands the file out itself once it knows that
    // the copy still counts.
    exportThen(*clip, false, ExportWait::Kind::copying,
               [self = QPointer<ClipExport>(this), copyID, changeCount](const QString& file, bool waited) {
                   if (self) self->copyToPasteboard(file, waited, copyID, changeCount);
               });
}

void ClipExport::copyToPasteboard(const QString& file, bool waited, const QUuid& copyID, std::int64_t changeCount) {
    // A newer copy, or anything copied meanwhile by another application, wins.
    if (lastCopy_ != copyID || model_.pasteboard().changeCount() != changeCount) return;
    const QString handed = exports().handOut(file);
    model_.pasteboard().writeFile(handed);
    // A copy that went through an overlay isn't counted: `waited` is true then, so countCopy is
    // skipped, though the flash and the announcement still come.
    flashCopied(!waited);
    recordClipExported(handed, QStringLiteral("copy"));
}

void ClipExport::flashCopied(bool counted) {
    cancelTask(saveTask_);
    setSaveFlash(false);
    setCopyFlash(true);
    if (counted) countCopy();
    Q_EMIT model_.announcement(QStringLiteral("Copied"));
    dismissLater(copyTask_, copiedFlashTime, [this] { setCopyFlash(false); });
}

void ClipExport::showInFinder() {
    const auto clip = model_.selectedRecording();
    if (!clip || model_.take().isRecording()) return;
    revealExport(*clip);
}

// Passes the cached file as it is, since copyAndSelect puts its own copy in the clips folder.
void ClipExport::revealExport(const Recording& recording) {
    exportThen(recording, false, ExportWait::Kind::preparing,
               [self = QPointer<ClipExport>(this)](const QString& file, bool) {
                   if (self) self->revealInFinder(file);
               });
}

// A folder that can't be created or a copy that fails shows an error. If no folder was chosen,
// nothing happens and nothing is recorded.
void ClipExport::revealInFinder(const QString& file) {
    std::optional<QString> shown;
    try {
        shown = withClipsFolder([&](const QString& folder) { return copyAndSelect(file, folder, *fileManager_); });
    } catch (const LibraryError& error) {
        model_.presentError(QStringLiteral("Couldn't show the clip in Finder"), error.description());
        return;
    }
    if (!shown) return;
    setLastRevealedURL(*shown);
    recordClipExported(*shown, QStringLiteral("finder"));
}

// Uses the bookmarked folder and asks for one only without it. Returns nullopt when there is still
// none. mkpath also succeeds for a folder that exists, so `body` can count on the folder being
// there; what `body` throws goes to the caller.
std::optional<QString> ClipExport::withClipsFolder(const std::function<QString(const QString& folder)>& body) {
    auto folder = ExportFolder::bookmarkedExportFolder();
    if (!folder) {
        folder = ExportFolder::chooseExportFolder([this](const QString& start) {
            return panels_->chooseFolder(
                {start, QStringLiteral("Show in Finder keeps your clips in Documents › KIV › Clips. Choose your "
                                       "Documents folder to allow it."),
                 QStringLiteral("Allow")});
        });
    }
    if (!folder) return std::nullopt;
    const QString clips = ExportFolder::clipsFolder(*folder);
    if (!QDir().mkpath(clips)) throw LibraryError(QStringLiteral("Couldn’t create the folder “%1”.").arg(clips));
    return body(clips);
}

// Asks for a handed-out file, as this path goes straight to the sharing service.
void ClipExport::shareExport(const Recording& recording, SharingService::Kind item) {
    exportThen(recording, true, ExportWait::Kind::preparing,
               [self = QPointer<ClipExport>(this), item](const QString& file, bool) {
                   if (self) self->shareFile(file, item);
               });
}

void ClipExport::shareFile(const QString& file, SharingService::Kind item) {
    const auto service = SharingService::named(item);
    if (!service) {
        consoleLine(QStringLiteral("sharing service unavailable: ") + label(item));
        systemBeep();
        return;
    }
    // The outcome is ignored, so the use is recorded when sharing starts, not when it succeeds.
    service->perform(file, this, [](bool) {});
    recordClipExported(file, QStringLiteral("share"));
}

// MARK: drag-out

QString ClipExport::exportFileForDrag(const QString& clipID) {
    const Recording* found = clipWithID(QUuid::fromString(clipID));
    if (!found) return {};
    // Copied, because the calls below change state and signal, and the pointer is only good while
    // the model's list stays as it is.
    const Recording clip = *found;
    if (!model_.hasAudio(clip)) {
        reportMissingAudio(clip);
        return {};
    }
    const ExportCache::Key key = ExportCache::Key::make(clip, model_.exportFormat());
    if (const auto file = exports().readyFile(key)) return exports().handOut(*file);
    // A repeated ask during the same drag keeps its wait; a short region renders without one.
    const bool sameDragWait = waiting_ && waiting_->kind == ExportWait::Kind::drag && waitingKey_ == key;
    if (keptSeconds(clip) > shortRegionSeconds && !sameDragWait)
        beginExportWait(ExportWait::Kind::drag, clip, key);
    // Only the error is handled here. The wait is closed by watchExportWait, which notices that
    // the render has no progress any more.
    if (auto render = exports().renderTask(clip, model_.exportFormat())) {
        render->then(this, [self = QPointer<ClipExport>(this)](QFuture<QString> done) {
            const std::exception_ptr error = failureOf(done);
            if (self && error && !isExportCancellation(error))
                self->model_.presentError(QStringLiteral("Couldn't export the clip"), describeExportError(error));
        });
    }
    return {};
}

// Ends the overlay, then shows the "ready" hint for 2.5 s if the file exists and the button was
// released before it was done. A failed render gets no hint.
void ClipExport::finishDragWait(const QUuid& token, bool ready) {
    endExportWait(token, ready);
    // With the button still held, the row's next movement gets the file and the drag begins.
    if (!ready || primaryButtonDown_()) return;
    setDragReadyShown(true);
    dismissLater(dragReadyTask_, dragReadyTime, [this] { setDragReadyShown(false); });
}

void ClipExport::dragStarted(const QString& fileName) {
    Q_EMIT model_.announcement(QStringLiteral("Drop it into your DAW, Finder or any app"));
    // Counting is skipped when there is no shared UsageCounts. The format is taken from the
    // dragged file's name, not from the current export setting, which may have changed since.
    if (UsageCounts* counts = UsageCounts::shared()) counts->recordClipDragged(rawValue(exportFormatOfFile(fileName)));
}

}  // namespace kiv
