/*
 * Finds an install the user can replace and swaps a new release into its place. of() does the
 * checks and is the way to get an object; makeStagingFolder() gives the place to unpack into, and
 * replaceWith() then moves the old folder aside, moves the release in and clears up. The staging
 * and old folders share the install's parent, so the swap is a matter of renames.
 */
#include "maintenance/tarball_install.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <unistd.h>

namespace kiv {

namespace {

bool ownedAndWritable(const QFileInfo& folder) {
    return folder.isDir() && folder.isWritable() && folder.ownerId() == static_cast<uint>(::geteuid());
}

// A name beside the install folder that nothing else uses, hidden from file managers.
QString besideName(const QDir& parent, const QString& name, const QString& role) {
    // An install folder "app" with the role "old" gives ".app.old-" and twelve hex digits.
    return parent.filePath("." + name + "." + role + "-" + QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// The folder that holds the release's files: the staging folder itself, or its one sub-folder.
QString releaseFolderIn(const QString& stagingFolder) {
    const QFileInfoList entries =
        QDir(stagingFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Hidden entries are counted, so one stray file beside a single sub-folder makes the staging
    // folder itself the release. A link is not followed.
    if (entries.size() == 1 && entries.first().isDir() && !entries.first().isSymLink())
        return entries.first().absoluteFilePath();
    return stagingFolder;
}

}  // namespace

TarballInstall::TarballInstall(QString folder, QString programName)
    : folder_(std::move(folder)), programName_(std::move(programName)) {}

std::optional<TarballInstall> TarballInstall::of(const QString& programPath) {
    const QFileInfo program(programPath);
    // Symbolic links are resolved, and a path that does not exist gives an empty folder, which is
    // refused below.
    const QString folder = program.canonicalPath();
    if (folder.isEmpty() || folder == u"/") return std::nullopt;
    const QFileInfo folderInfo(folder);
    // Renaming the install changes entries in the folder above, so that one must pass as well.
    const QFileInfo parentInfo(QFileInfo(folder).path());
    if (!ownedAndWritable(folderInfo) || !ownedAndWritable(parentInfo)) return std::nullopt;
    if (!QFileInfo(QDir(folder).filePath("resources")).isDir()) return std::nullopt;
    return TarballInstall(folder, program.fileName());
}

QString TarballInstall::programPath() const { return QDir(folder_).filePath(programName_); }

std::optional<QString> TarballInstall::makeStagingFolder() const {
    const QFileInfo info(folder_);
    const QString staging = besideName(info.dir(), info.fileName(), "update");
    if (!QDir().mkdir(staging)) return std::nullopt;
    return staging;
}

std::optional<QString> TarballInstall::replaceWith(const QString& stagingFolder) const {
    const QString release = releaseFolderIn(stagingFolder);
    const QFileInfo program(QDir(release).filePath(programName_));
    if (!program.isFile() || !program.isExecutable())
        return "the update holds no program “" + programName_ + "”";

    const QFileInfo info(folder_);
    const QString old = besideName(info.dir(), info.fileName(), "old");
    if (!QDir().rename(folder_, old)) return "the install folder “" + folder_ + "” couldn’t be moved aside";
    if (!QDir().rename(release, folder_)) {
        // Puts the old install back under its own name; without this the program's folder would be
        // missing.
        QDir().rename(old, folder_);
        return "the update couldn’t be moved into “" + folder_ + "”";
    }
    // The running program's files are gone from the folder but stay readable until it quits.
    QDir(old).removeRecursively();
    // When the staging folder was the release itself, the rename has already taken it away.
    if (release != stagingFolder) QDir(stagingFolder).removeRecursively();
    return std::nullopt;
}

}  // namespace kiv
