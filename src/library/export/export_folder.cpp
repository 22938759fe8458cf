/*
 * Settles where saved clips go and what their files are called. The chosen folder lives in the
 * user defaults as an encoded path, and reading it back also checks it, so a lookup can erase the
 * stored entry and fall through to the Documents default. Naming rests on one numbering scheme
 * shared by the search for an identical copy and the search for a free name, so both walk the same
 * candidates in the same order.
 */
#include "library/export/export_folder.h"

#include "platform/core/app_paths.h"
#include "platform/core/file_replacement.h"
#include "platform/core/user_defaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kiv::ExportFolder {
namespace {

const QString bookmarkKey = QStringLiteral("exportFolderBookmark");

// The path is stored as bytes from encodeName, so the reader must go through decodeName.
void remember(const QString& folder) { UserDefaults::standard().setData(bookmarkKey, QFile::encodeName(folder)); }

// A file that cannot be opened counts as different. Sizes are compared before any content, so the
// loop reads two files of equal length in step, 1 MiB at a time.
bool sameContents(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) return false;
    if (first.size() != second.size()) return false;
    constexpr qint64 chunk = 1 << 20;
    while (!first.atEnd()) {
        if (first.read(chunk) != second.read(chunk)) return false;
    }
    return true;
}

struct NameParts {
    QString base;
    QString extension;
};

NameParts split(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf('.');
    // A leading dot is part of the name, not the start of an extension: ".loop" stays whole, while
    // "a.b.wav" gives "a.b" and "wav".
    if (dot <= 0) return {fileName, {}};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

QString numbered(const QString& folder, const NameParts& parts, int n) {
    QString name = parts.base + " " + QString::number(n);
    if (!parts.extension.isEmpty()) name += "." + parts.extension;
    return folder + "/" + name;
}

}  // namespace

std::optional<QString> bookmarkedExportFolder() {
    const auto data = UserDefaults::standard().data(bookmarkKey);
    if (!data) return std::nullopt;
    const QString folder = QFile::decodeName(*data);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        UserDefaults::standard().remove(bookmarkKey);
        return std::nullopt;
    }
    return folder;
}

QString defaultExportFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? AppPaths::homeFolder() + "/Documents" : documents;
}

QString currentExportFolder() { return bookmarkedExportFolder().value_or(defaultExportFolder()); }

std::optional<QString> chooseExportFolder(const FolderPanel& panel) {
    // A missing panel counts as a cancelled one, and either leaves the remembered folder
    // untouched.
    const auto chosen = panel ? panel(AppPaths::homeFolder() + "/Documents") : std::nullopt;
    if (!chosen || chosen->isEmpty()) return std::nullopt;
    remember(*chosen);
    return chosen;
}

QString clipsFolder(const QString& allowedFolder) {
    const QString clean = QDir::cleanPath(allowedFolder);
    const QStringList components = clean.split('/', Qt::SkipEmptyParts);
    // Without this check, choosing the Clips folder itself would nest a second KIV/Clips inside
    // it. "/a/KIV/Clips/" comes back as "/a/KIV/Clips", and "/a" becomes "/a/KIV/Clips".
    if (components.size() >= 2 && components[components.size() - 2] == "KIV" && components.last() == "Clips")
        return clean;
    return (clean.endsWith('/') ? clean.chopped(1) : clean) + "/KIV/Clips";
}

std::optional<QString> existingExportCopy(const QString& file, const QString& folder) {
    const QFileInfo info(file);
    const NameParts parts = split(info.fileName());
    QString candidate = folder + "/" + info.fileName();
    for (int n = 2;; ++n) {
        // The first gap ends the search, so a matching "Loop 3.wav" is not found when "Loop 2.wav"
        // is absent.
        if (!QFileInfo::exists(candidate)) return std::nullopt;
        if (sameContents(candidate, file)) return candidate;
        candidate = numbered(folder, parts, n);
    }
}

QString freeExportName(const QString& fileName, const QString& folder) {
    const NameParts parts = split(fileName);
    QString candidate = folder + "/" + fileName;
    // Numbering starts at 2 because the plain name counts as the first. The name is only looked
    // up, not created.
    for (int n = 2; QFileInfo::exists(candidate); ++n) candidate = numbered(folder, parts, n);
    return candidate;
}

}  // namespace kiv::ExportFolder

namespace kiv::RelatedFile {

void write(const QString& related, const QString& userFile, QByteArrayView bytes) {
    Q_UNUSED(userFile);
    replaceFile(related, bytes);
}

}  // namespace kiv::RelatedFile
