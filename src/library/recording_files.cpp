/*
 * Finds a clip's files in their folders and moves them to the deleted folder or back, with the
 * direction set by one flag. Files keep their names on both sides, so the path on either side
 * follows from the other.
 */
#include "library/library_folders.h"
#include "library/recording.h"

#include "platform/core/log_category.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kiv {

std::optional<QString> Recording::peaksURL() const {
    if (!peaksFile) return std::nullopt;
    return fileInFolder(peaksFolder(), *peaksFile);
}

void Recording::moveFilesToDeleted(bool into) const {
    const QString deleted = deletedFolder();
    QDir().mkpath(deleted);
    std::vector<QString> files;
    if (const auto master = fileInFolder(recordingsFolder(), masterFile)) files.push_back(*master);
    if (const auto peaks = peaksURL()) files.push_back(*peaks);
    for (const QString& file : files) {
        const QString twin = deleted + u'/' + QFileInfo(file).fileName();
        const QString& source = into ? file : twin;
        const QString& destination = into ? twin : file;
        // A missing source or an occupied destination is skipped, so repeating a move changes
        // nothing and no file is overwritten.
        if (!QFileInfo::exists(source) || QFileInfo::exists(destination)) continue;
        QFile moving(source);
        // A failure is only logged, and the loop goes on to the next file.
        if (!moving.rename(destination))
            consoleLine(QStringLiteral("couldn't move %1: %2").arg(QFileInfo(source).fileName(), moving.errorString()));
    }
}

}  // namespace kiv
