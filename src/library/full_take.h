#pragma once

#include "library/chord_list.h"

#include <cstdint>
#include <optional>

namespace kiv {

// The readings of the uncropped take that a crop changes, kept while the crop is pending. Times are
// seconds from the start of the master file; silences are fractions of the full take.
struct FullTake {
    double duration = 0;
    double silenceStart = 0;
    double silenceEnd = 0;
    std::optional<double> firstBeat;
    std::optional<std::int64_t> barPhase;
    ChordList chords;
    std::optional<double> firstBeatAlt;
    std::optional<std::int64_t> barPhaseAlt;
    std::optional<std::int64_t> analysisVersion;
    bool operator==(const FullTake&) const = default;
};

}  // namespace kiv
