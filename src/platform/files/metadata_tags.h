#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kiv {

// One metadata item of an audio file, named by an identifier whose last part tells what it is:
// "id3/TBPM", "id3/TKEY", "itsk/tmpo", "iTunes/initialkey", "xiph/beatsPerMin", "xiph/initialkey".
// A value is a number or a text.
struct MetadataItem {
    QString identifier;
    std::optional<double> number;
    std::optional<QString> text;
    bool operator==(const MetadataItem&) const = default;
};

// The tempo and key items of a file's tags, read with TagLib: ID3v2 (MP3, WAV, AIFF), MP4 atoms
// and Xiph comments (FLAC, Ogg). Nothing when the file cannot be read.
std::vector<MetadataItem> readTempoAndKeyItems(const QString& path);

}  // namespace kiv
