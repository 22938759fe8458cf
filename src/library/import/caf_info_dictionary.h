#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace kiv {

// The text entries of a Core Audio Format file's "info" chunk ("key signature", "tempo", ...).
// Nothing when the file is no CAF file or has no info chunk. Reads only the chunk headers and the
// info chunk itself, never past what the file holds.
std::optional<QMap<QString, QString>> readCafInfoDictionary(const QString& path);

}  // namespace kiv
