#include "library/export/export_render_folders.h"

#include "library/library_folders.h"
#include "library/recording.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

namespace kiv {

namespace {

QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Deleting a render's file can wait on the disk for a long time, and the main thread removes renders
// when a clip changes. The folder leaves its place at once; its bytes go on the pool. What a quit
// interrupts, the launch clean-up removes.
void discard(const QString& folder) {
    const QString bin = discardedFolder();
    const QString doomed = bin + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkpath(bin) || !QDir().rename(folder, doomed)) {
        QDir(folder).removeRecursively();
        return;
    }
    // The bin itself stays: removing it could race another render's way in.
    QThreadPool::globalInstance()->start([doomed] { QDir(doomed).removeRecursively(); });
}

}  // namespace

void RenderFolderGuard::protect(const QString& folder) {
    const std::lock_guard guard(lock_);
    ++counts_[standardized(folder)];
}

void RenderFolderGuard::release(const QString& folder) {
    const std::lock_guard guard(lock_);
    const auto it = counts_.find(standardized(folder));
    if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
}

bool RenderFolderGuard::isProtected(const QString& folder) const {
    const std::lock_guard guard(lock_);
    return counts_.contains(standardized(folder));
}

void RenderFolderGuard::removeUnlessProtectedOrKept(const QString& folder) const {
    const std::lock_guard guard(lock_);
    if (counts_.contains(standardized(folder)) || ExportRenderFolders::holdsKeptMarker(folder)) return;
    discard(folder);
}

void RenderFolderGuard::removeIfEmpty(const QString& clipFolder) const {
    const std::lock_guard guard(lock_);
    const QString prefix = standardized(clipFolder) + "/";
    for (const auto& [folder, count] : counts_) {
        if (folder.startsWith(prefix)) return;
    }
    QDir().rmdir(clipFolder);  // fails, as it should, when the folder is not empty
}

namespace ExportRenderFolders {

QString clipFolder(const QUuid& id) {
    return exportsFolder() + "/" + id.toString(QUuid::WithoutBraces).toUpper();
}

QString chooseRenderFolder(const QUuid& id, const RenderFolderGuard& guard) {
    while (true) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
        const QString folder = clipFolder(id) + "/" + name;
        // Two renders of one clip that drew the same name would write into one folder.
        if (!QFileInfo::exists(folder) && !guard.isProtected(folder)) return folder;
    }
}

QString exportFile(const QString& folder, const Recording& clip, ExportFormat format) {
    return folder + "/" + clip.exportBaseName() + "." + rawValue(format);
}

bool holdsKeptMarker(const QString& folder) { return QFileInfo::exists(folder + "/" + keptMarker); }

void removeUnlessKept(const QString& folder, const RenderFolderGuard& guard) {
    guard.removeUnlessProtectedOrKept(folder);
}

void sweep(const QUuid& id, const QSet<QString>& spare, const RenderFolderGuard& guard) {
    QSet<QString> spared;
    for (const QString& folder : spare) spared.insert(standardized(folder));
    const QDir clip(clipFolder(id));
    const QFileInfoList entries = clip.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString path = standardized(entry.filePath());
        if (spared.contains(path)) continue;
        if (entry.isDir() && !entry.isSymLink()) {
            guard.removeUnlessProtectedOrKept(path);
        } else if (entry.fileName().startsWith('.')) {
            QFile::remove(path);
        }
    }
}

void purgeStale(const RenderFolderGuard& guard) {
    QDir(discardedFolder()).removeRecursively();
    const QDir exports(exportsFolder());
    if (!exports.exists()) return;
    const QFileInfoList entries = exports.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QUuid id = QUuid::fromString(entry.fileName());
        if (id.isNull() || entry.isSymLink() || !entry.isDir()) {
            if (entry.isDir() && !entry.isSymLink()) QDir(entry.filePath()).removeRecursively();
            else QFile::remove(entry.filePath());
            continue;
        }
        sweep(id, {}, guard);
        guard.removeIfEmpty(entry.filePath());
    }
}

}  // namespace ExportRenderFolders

}  // namespace kiv
