#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kiv {

// One chord of a clip: its name as chordName spells it and where it sounds, in seconds from the start
// of the clip's audio, with the MIDI notes heard when the analysis found them.
struct ChordSpan {
    QString name;
    double start = 0;
    double end = 0;
    std::optional<std::vector<int>> voicing;
    bool operator==(const ChordSpan&) const = default;
};

}  // namespace kiv
