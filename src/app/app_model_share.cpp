/*
 * Hands the exported audio of a clip to the clipboard, the file manager or a sharing service. Each
 * way goes through exportThen() and continues in a second method once the file is there, provided
 * the model still exists. Copying also checks that nothing newer was copied in the meantime.
 * Showing in the file manager works on a copy in the clips folder, and asks the user for a folder
 * if none is stored.
 */
#include "app/app_model.h"

#include "app/pasteboard.h"
#include "app/usage_events.h"
#include "library/export/export_cache.h"
#include "library/export/export_folder.h"
#include "library/library_error.h"
#include "platform/core/log_category.h"
#include "platform/desktop/file_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto copiedFlashTime = 1400ms;

// There is no default case, so the compiler can warn when a kind is added. The empty string covers
// a value outside the enum.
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
    if (const auto existing = ExportFolder::existingExportCopy(file, folder)) {
        fileManager.showItem(*existing);
        return *existing;
    }
    const QString destination = ExportFolder::freeExportName(QFileInfo(file).fileName(), folder);
    if (!QFile::copy(file, destination)) {
        QFile::remove(destination);
        throw LibraryError(QStringLiteral("Couldn’t copy the clip to “%1”.").arg(folder));
    }
    fileManager.showItem(destination);
    return destination;
}

}  // namespace

void AppModel::copyClip() {
    const auto clip = selectedRecording();
    if (!clip || take_->isRecording()) return;
    if (!hasAudio(*clip)) {
        reportMissingAudio(*clip);
        return;
    }
    // The id and the clipboard's change count are taken before the export starts and compared when
    // it ends. The id catches a newer copy made here, the count one made elsewhere.
    const QUuid copyID = QUuid::createUuid();
    const std::int64_t changeCount = pasteboard_->changeCount();
    setLastCopy(copyID);
    exportThen(*clip, false, ExportWait::Kind::copying,
               [self = QPointer<AppModel>(this), copyID, changeCount](const QString& file, bool waited) {
                   if (self) self->copyToPasteboard(file, waited, copyID, changeCount);
               });
}

// For example, a copy begins at change count 41 and another application copies something, making
// it 42. When the export ends the counts differ, so the clipboard is left alone and no flash
// appears.
void AppModel::copyToPasteboard(const QString& file, bool waited, const QUuid& copyID, std::int64_t changeCount) {
    // A newer copy, or anything copied meanwhile by another application, wins.
    if (lastCopy_ != copyID || pasteboard_->changeCount() != changeCount) return;
    const QString handed = exports().handOut(file);
    pasteboard_->writeFile(handed);
    // A copy that had to wait for its export still flashes but isn't passed to countCopy().
    flashCopied(!waited);
    recordClipExported(handed, QStringLiteral("copy"));
}

// The counterpart of flashSaved(): it cancels that timer and clears that flag, so an old timer
// can't end the new flash early.
void AppModel::flashCopied(bool counted) {
    cancelTask(saveTask);
    setSaveFlash(false);
    setCopyFlash(true);
    if (counted) countCopy();
    Q_EMIT announcement(QStringLiteral("Copied"));
    dismissLater(copyTask, copiedFlashTime, [this] { setCopyFlash(false); });
}

void AppModel::showInFinder() {
    const auto clip = selectedRecording();
    if (!clip || take_->isRecording()) return;
    revealExport(*clip);
}

void AppModel::revealExport(const Recording& recording) {
    exportThen(recording, false, ExportWait::Kind::preparing, [self = QPointer<AppModel>(this)](const QString& file, bool) {
        if (self) self->revealInFinder(file);
    });
}

// There are three outcomes: a path, which is stored and recorded; no value, when no folder was
// given, which ends silently; or a LibraryError, which is shown.
void AppModel::revealInFinder(const QString& file) {
    std::optional<QString> shown;
    try {
        shown = withClipsFolder([&](const QString& folder) { return copyAndSelect(file, folder, *fileManager_); });
    } catch (const LibraryError& error) {
        presentError(QStringLiteral("Couldn't show the clip in Finder"), error.description());
        return;
    }
    if (!shown) return;
    setLastRevealedURL(*shown);
    recordClipExported(*shown, QStringLiteral("finder"));
}

// Runs `body` with the clips folder and returns its result. The panel opens only if no folder is
// stored. Without a folder `body` isn't called and the result is empty.
std::optional<QString> AppModel::withClipsFolder(const std::function<QString(const QString& folder)>& body) {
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
    // mkpath() also succeeds if the folder exists, so running it on each call brings back a folder
    // deleted since the last one.
    if (!QDir().mkpath(clips)) throw LibraryError(QStringLiteral("Couldn’t create the folder “%1”.").arg(clips));
    return body(clips);
}

void AppModel::shareExport(const Recording& recording, SharingService::Kind item) {
    exportThen(recording, true, ExportWait::Kind::preparing, [self = QPointer<AppModel>(this), item](const QString& file, bool) {
        if (self) self->shareFile(file, item);
    });
}

void AppModel::shareFile(const QString& file, SharingService::Kind item) {
    const auto service = SharingService::named(item);
    if (!service) {
        consoleLine(QStringLiteral("sharing service unavailable: ") + label(item));
        systemBeep();
        return;
    }
    // The result goes to an empty callback, so the usage entry below counts a share that was
    // begun, not one that was completed.
    service->perform(file, this, [](bool) {});
    recordClipExported(file, QStringLiteral("share"));
}

}  // namespace kiv
