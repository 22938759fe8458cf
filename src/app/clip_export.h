#pragma once

#include "app/app_model_types.h"
#include "app/model_task.h"
#include "library/export/export_cache.h"
#include "library/recording.h"
#include "platform/core/clock.h"
#include "platform/desktop/file_panels.h"
#include "platform/desktop/sharing_service.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kiv {

class AppModel;
class FileManager;
struct AppServices;

// Getting a clip out of the application (AppModel.clipExport): saving it (and its chords), copying it,
// sharing it, showing it in the file manager and dragging it out. Each goes through one cache of
// renders; a long render shows the export wait, and the quit waits for the renders still running.
// Timers run on the model's clock.
class ClipExport final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool copyFlash READ copyFlash NOTIFY copyFlashChanged)
    Q_PROPERTY(bool saveFlash READ saveFlash NOTIFY saveFlashChanged)
    Q_PROPERTY(int copyCount READ copyCount NOTIFY copyCountChanged)
    Q_PROPERTY(QVariant exportWait READ exportWaitForViews NOTIFY exportWaitChanged)
    Q_PROPERTY(bool dragReadyShown READ dragReadyShown NOTIFY dragReadyShownChanged)
    Q_PROPERTY(QString draggingFileName READ draggingFileNameText NOTIFY draggingFileNameChanged)

public:
    // The render an export wait is waiting for.
    struct Waiting {
        QUuid token;
        ExportWait::Kind kind = ExportWait::Kind::preparing;
        bool operator==(const Waiting&) const = default;
    };
    using ExportCompletion = std::function<void(const QString& file, bool waited)>;

    ClipExport(AppModel& model, const AppServices& services);
    // Waits for the launch purge, the only background work that uses the cache without a cancel.
    ~ClipExport() override;
    ClipExport(const ClipExport&) = delete;
    ClipExport& operator=(const ClipExport&) = delete;

    ExportCache& exports() const { return *exports_; }

    // Cleans export renders of earlier runs off the main thread.
    void purgeCacheAtLaunch();

    // MARK: Requests and the export wait

    // Runs `completion` with the clip's export file in the current format and whether the user watched
    // a wait for it: at once when the file is ready, else after a background render (behind the export
    // wait when the kept region is longer than 20 s). A missing master file is reported.
    void exportThen(const Recording& recording, bool handOut, ExportWait::Kind kind, ExportCompletion completion);
    // The export file now. Not for a drag: renders on this thread when needed and reports a failure.
    // For a drag: a handed-out file when one is ready, else none while it renders.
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

    // MARK: Saving clips and chords

    Q_INVOKABLE void exportAudio();
    Q_INVOKABLE void exportChordsMIDI();
    Q_INVOKABLE void exportAudioAndMIDI();
    // The save panel's request: the name, the start folder and the suffix the file is given.
    SavePanelRequest makeSavePanel(const QString& name, const QString& suffix) const;
    void saveClip(const Recording& recording, const QString& target);
    // Puts a copy of `source` at `destination` in one step: the old file stays whole until it is replaced.
    static void copyReplacingAtomically(const QString& destination, const QString& source);
    void flashSaved();

    // MARK: Copy, share and reveal

    Q_INVOKABLE void copyClip();
    Q_INVOKABLE void showInFinder();
    void revealExport(const Recording& recording);
    void shareExport(const Recording& recording, SharingService::Kind item);
    void shareFile(const QString& file, SharingService::Kind item);
    void flashCopied(bool counted);

    // MARK: Drag-out

    // The row's request on each mouse movement of a drag: the handed-out file, or "" while none is ready.
    Q_INVOKABLE QString exportFileForDrag(const QString& clipID);
    void finishDragWait(const QUuid& token, bool ready);
    Q_INVOKABLE void dragStarted(const QString& fileName);

    // MARK: Observed state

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
    // The name of the file a row drag holds, from its start until it ends.
    const std::optional<QString>& draggingFileName() const { return draggingFileName_; }
    void setDraggingFileName(std::optional<QString> name);
    // The save targets whose saves have not ended, each with the token of its latest save.
    const std::map<QString, QUuid>& lastSaves() const { return lastSaves_; }
    const std::optional<QUuid>& lastCopy() const { return lastCopy_; }
    const std::optional<QString>& lastRevealedURL() const { return lastRevealedURL_; }
    // The render an export wait is waiting for, from its request until it ends (the overlay follows).
    const std::optional<Waiting>& waiting() const { return waiting_; }
    // The background renders started for exports that have not ended yet.
    int exportsUnderWay() const { return static_cast<int>(exportsUnderWay_.size()); }

    QVariant exportWaitForViews() const;
    QString draggingFileNameText() const { return draggingFileName_.value_or(QString()); }

Q_SIGNALS:
    void copyFlashChanged();
    void saveFlashChanged();
    void copyCountChanged();
    void exportWaitChanged();
    void dragReadyShownChanged();
    void draggingFileNameChanged();
    void lastSavesChanged();
    void lastCopyChanged();
    void lastRevealedURLChanged();
    void waitingChanged();
    void exportsUnderWayChanged();

private:
    void watchExportWait(const QUuid& token, ExportWait::Kind kind, const ExportCache::Key& key, const QString& title,
                         ModelTask task);
    void renderInBackground(const Recording& recording, bool handOut, ExportWait::Kind kind,
                            std::optional<QUuid> token, ExportCompletion completion);
    void checkExportsGone(std::function<void()> done, Clock::TimePoint deadline, bool cancelled);
    Recording latestVersion(const Recording& recording) const;
    QUuid claimSaveTarget(const QString& target);
    bool ownsSaveTarget(const QUuid& token, const QString& target);
    void saveClipAndChords(const QString& file, const QUuid& token, const QString& target, const QByteArray& midiData);
    void writeClipAndChords(const QString& file, const QByteArray& midiData, const QString& target);
    bool confirmReplace(const QString& path);
    void copyToPasteboard(const QString& file, bool waited, const QUuid& copyID, std::int64_t changeCount);
    void revealInFinder(const QString& file);
    std::optional<QString> withClipsFolder(const std::function<QString(const QString& folder)>& body);
    // The clip with that id, or none.
    const Recording* clipWithID(const QUuid& id) const;
    void setLastSaves(std::map<QString, QUuid> saves);
    void setLastCopy(std::optional<QUuid> token);
    void setLastRevealedURL(std::optional<QString> url);
    void setWaiting(std::optional<Waiting> waiting);
    void addExportUnderWay(const QUuid& id);
    void removeExportUnderWay(const QUuid& id);
    // Runs `fn` on the main thread after `delay`, unless the returned task is cancelled or this is gone.
    ModelTask after(Clock::Duration delay, std::function<void()> fn);
    // Restarts a dismissal timer that runs `dismiss` after `delay`.
    void dismissLater(std::optional<ModelTask>& task, Clock::Duration delay, std::function<void()> dismiss);

    AppModel& model_;
    FilePanels* panels_;
    FileManager* fileManager_;
    std::function<bool()> primaryButtonDown_;
    std::unique_ptr<ExportCache> exports_;

    bool copyFlash_ = false;
    bool saveFlash_ = false;
    int copyCount_ = 0;
    std::optional<ExportWait> exportWait_;
    bool dragReadyShown_ = false;
    std::optional<QString> draggingFileName_;
    std::map<QString, QUuid> lastSaves_;
    std::optional<QUuid> lastCopy_;
    std::optional<QString> lastRevealedURL_;
    std::optional<Waiting> waiting_;
    std::map<QUuid, ModelTask> exportsUnderWay_;

    std::optional<ExportCache::Key> waitingKey_;  // the key of `waiting()`
    std::optional<ModelTask> exportsWatch_;      // the quit's wait for exportsUnderWay()
    std::optional<ModelTask> copyTask_;
    std::optional<ModelTask> saveTask_;
    std::optional<ModelTask> waitTask_;
    std::optional<ModelTask> dragReadyTask_;
    QFuture<void> exportPurge_;
};

}  // namespace kiv
