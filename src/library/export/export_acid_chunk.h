#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kiv {

// The 32-byte "acid" chunk that tells loop-based music programs a WAV file's tempo, length in beats
// and root note. `seconds` is the length of the exported region.
QByteArray acidChunk(double bpm, double seconds, const std::optional<QString>& key);

// Appends the chunk to a finished WAV file and fixes its RIFF size. Leaves the file as it was and
// returns false when it is no RIFF WAVE file, cannot be updated, or would outgrow the 32-bit size.
bool appendAcidChunk(const QString& path, const QByteArray& chunk);

}  // namespace kiv
