#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kiv {

// Where the library keeps its files. Each call resolves the data and cache folders afresh (they follow
// XDG_DATA_HOME and XDG_CACHE_HOME) and creates nothing.
QString librarySubfolder(const QString& name);  // inside the library folder
QString libraryFileURL();                        // library folder / library.json
QString recordingsFolder();                      // master audio files
QString peaksFolder();                           // peaks files
QString deletedFolder();                         // files waiting for the Trash
QString handedOutFolder();                       // export renders handed to other applications
QString exportsFolder();                         // cache folder / Exports
QString discardedFolder();                       // cache folder / Discarded: export renders being deleted

// A stored file name inside a folder. Names come from library.json, so only the last path component
// counts: a name can never point outside the folder. None for an empty name, "." or "..".
std::optional<QString> fileInFolder(const QString& folder, const QString& fileName);

// Creates Recordings and then Peaks with every missing parent; throws PlatformError of the first that fails.
void createLibraryFolders();

// Moves everything in Deleted to the Trash (at launch and at quit); failures go to logTrashFailure.
void moveDeletedFolderToTrash();

// Logs "KIV: couldn't move to Trash: <error>" when there is an error, else nothing.
void logTrashFailure(const QStringList& newLocations, const std::optional<QString>& error);

}  // namespace kiv
