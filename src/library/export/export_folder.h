#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace kiv::ExportFolder {

// The folder the user allowed for "Show in Finder", remembered as a path under the user default
// "exportFolderBookmark". None when nothing is stored; a stored folder that no longer exists is
// forgotten.
std::optional<QString> bookmarkedExportFolder();

// The user's Documents folder, where clips go until the user chooses another folder.
QString defaultExportFolder();

// The folder to use: the remembered one, else the default.
QString currentExportFolder();

// Asks the user for a folder (`panel` shows the dialog, starting in Documents, and gives the chosen
// folder or none) and remembers the answer.
using FolderPanel = std::function<std::optional<QString>(const QString& startFolder)>;
std::optional<QString> chooseExportFolder(const FolderPanel& panel);

// Documents/KIV/Clips inside the allowed folder, or the folder itself when it is KIV/Clips already.
QString clipsFolder(const QString& allowedFolder);

// A copy of `file` in `folder` with the same bytes, following the "Name 2.ext" numbering up to the
// first free name; none when there is none.
std::optional<QString> existingExportCopy(const QString& file, const QString& folder);

// The first of "Name.ext", "Name 2.ext", "Name 3.ext", ... that does not exist in `folder`.
QString freeExportName(const QString& fileName, const QString& folder);

}  // namespace kiv::ExportFolder

namespace kiv::RelatedFile {

// Writes a file beside a file the user chose (the chord MIDI beside the saved audio), replacing
// `related` in one step; throws FileReplacementError and leaves `related` as it was on failure.
void write(const QString& related, const QString& userFile, QByteArrayView bytes);

}  // namespace kiv::RelatedFile
