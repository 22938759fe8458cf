/*
 * Builds the library's paths from the data and cache folders, creates the two folders needed for
 * recording, and empties Deleted into the Trash. The path functions only join text;
 * createLibraryFolders and moveDeletedFolderToTrash touch the disk.
 */
#include "library/library_folders.h"

#include "diagnostics/platform_error.h"
#include "platform/core/app_paths.h"
#include "platform/core/log_category.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace kiv {
namespace {

void createFolder(const QString& path) {
    // With an error code, create_directories doesn't throw its own exception, and a folder that
    // already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error) throw PlatformError(PlatformError::errnoDomain, error.value(), QString::fromStdString(error.message()));
}

}  // namespace

QString librarySubfolder(const QString& name) { return AppPaths::dataFolder() + u'/' + name; }
QString libraryFileURL() { return AppPaths::dataFolder() + QStringLiteral("/library.json"); }
QString recordingsFolder() { return librarySubfolder(QStringLiteral("Recordings")); }
QString peaksFolder() { return librarySubfolder(QStringLiteral("Peaks")); }
QString deletedFolder() { return librarySubfolder(QStringLiteral("Deleted")); }
QString handedOutFolder() { return librarySubfolder(QStringLiteral("Handed Out")); }
QString exportsFolder() { return AppPaths::cacheFolder() + QStringLiteral("/Exports"); }
QString discardedFolder() { return AppPaths::cacheFolder() + QStringLiteral("/Discarded"); }

std::optional<QString> fileInFolder(const QString& folder, const QString& fileName) {
    // "a/b.wav" gives "b.wav", while "a/" gives an empty name and so no path.
    const QString name = fileName.section(u'/', -1);
    if (name.isEmpty() || name == u"." || name == u"..") return std::nullopt;
    return folder + u'/' + name;
}

void createLibraryFolders() {
    createFolder(recordingsFolder());
    createFolder(peaksFolder());
}

void moveDeletedFolderToTrash() {
    const QDir deleted(deletedFolder());
    // Hidden and System entries are asked for too, since the default filter would leave them
    // behind in Deleted.
    const QFileInfoList entries = deleted.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList moved;
    std::optional<QString> failure;
    for (const QFileInfo& entry : entries) {
        QString newLocation;
        if (QFile::moveToTrash(entry.absoluteFilePath(), &newLocation)) {
            moved << newLocation;
        } else if (!failure) {
            // Only the first failure is kept for the log; the loop still tries the remaining
            // entries, and those that failed stay in Deleted for the next run.
            failure = QStringLiteral("“%1” couldn't be moved to the Trash.").arg(entry.fileName());
        }
    }
    logTrashFailure(moved, failure);
}

void logTrashFailure(const QStringList&, const std::optional<QString>& error) {
    if (error) consoleLine(QStringLiteral("couldn't move to Trash: ") + *error);
}

}  // namespace kiv
