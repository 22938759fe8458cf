#pragma once

#include <QString>

#include <optional>

namespace kiv {

// Puts `replacement` in place of `file` in one rename, keeping the old file under `backup` (a hard
// link, or a copy where links are refused), so there is never a moment without the file. Returns
// what failed, in the user's words, or none.
std::optional<QString> replaceKeepingBackup(const QString& file, const QString& replacement, const QString& backup);

}  // namespace kiv
