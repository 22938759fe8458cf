#pragma once

#include <QString>

#include <optional>

namespace kiv {

// A program installed by unpacking its release archive into a folder of the user's own: the folder
// holds the program and its "resources" folder. An update is unpacked into a staging folder beside
// it (same file system) and swapped in by renaming, so the install is either the old one or the new
// one, never a mix.
class TarballInstall final {
public:
    // The install that holds the program at `programPath`, when the user owns and can write both its
    // folder and the folder above it; none otherwise (a system install is offered as a page to read).
    static std::optional<TarballInstall> of(const QString& programPath);

    QString folder() const { return folder_; }
    QString programPath() const;

    // A new, empty folder beside the install folder; none when it cannot be made.
    std::optional<QString> makeStagingFolder() const;

    // Puts the unpacked release in `stagingFolder` (the release's files, or one folder holding them)
    // in the install folder's place and removes the old files and the staging folder. The release
    // must hold the program. Returns what went wrong, or none; on failure the install is unchanged.
    std::optional<QString> replaceWith(const QString& stagingFolder) const;

private:
    TarballInstall(QString folder, QString programName);

    QString folder_;
    QString programName_;
};

}  // namespace kiv
