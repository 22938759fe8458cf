#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kiv::TarGzArchive {

// Unpacks a .tar.gz archive that came from the network into `folder` (an existing, empty folder).
//
// Every member is checked before anything is written, and the whole archive is refused when one of
// them would land outside the folder: an absolute path, a ".." part, a path through a link of the
// archive, a link (symbolic or hard) that points outside the folder, or anything that is not a file,
// a folder or a link. Set-user and set-group bits are dropped. On a failure part-way through the
// writing, what was written stays in the folder: the caller owns it and removes it.
//
// `progress` gets the fraction of the members' bytes written so far. The result is none on success,
// else what went wrong.
std::optional<QString> unpack(const QString& archivePath, const QString& folder,
                              const std::function<void(double)>& progress = {});

}  // namespace kiv::TarGzArchive
