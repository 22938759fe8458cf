#pragma once

#include "library/export/export_format.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <map>
#include <mutex>

namespace kiv {

struct Recording;

// Render folders that no clean-up may delete: those being rendered, held by a waiter, or holding a
// ready file. The launch purge runs on another thread while the first renders start, so a folder is
// registered here before it is created, and every deletion checks and deletes under the same lock.
class RenderFolderGuard final {
public:
    void protect(const QString& folder);
    void release(const QString& folder);
    bool isProtected(const QString& folder) const;
    // Removes the folder with everything in it unless it is protected or holds the "kept" marker.
    void removeUnlessProtectedOrKept(const QString& folder) const;
    // Removes the clip folder when nothing in it is protected and it is empty.
    void removeIfEmpty(const QString& clipFolder) const;

private:
    mutable std::mutex lock_;
    std::map<QString, int> counts_;
};

namespace ExportRenderFolders {

inline constexpr auto keptMarker = "kept";

// Exports/<clip id in upper case>.
QString clipFolder(const QUuid& id);
// A new folder Exports/<clip id>/<8 lower-case hex digits> that exists neither on disk nor in the guard.
QString chooseRenderFolder(const QUuid& id, const RenderFolderGuard& guard);
// <folder>/<export base name>.<extension>
QString exportFile(const QString& folder, const Recording& clip, ExportFormat format);

bool holdsKeptMarker(const QString& folder);
void removeUnlessKept(const QString& folder, const RenderFolderGuard& guard);
// Deletes the clip's render folders and hidden files, sparing `spare`, the guard's folders and every
// folder marked "kept". The clip folder itself stays.
void sweep(const QUuid& id, const QSet<QString>& spare, const RenderFolderGuard& guard);
// At launch: removes what in Exports is not a clip folder, sweeps every clip folder and removes those
// left empty. Safe to run while renders start.
void purgeStale(const RenderFolderGuard& guard);

}  // namespace ExportRenderFolders

}  // namespace kiv
