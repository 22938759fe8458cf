#pragma once

#include "analysis/chord_span.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv {

// The readings of the uncropped take that a crop changes, kept while the crop is pending. Times are
// seconds from the start of the master file; silences are fractions of the full take.
struct FullTake {
    double duration = 0;
    double silenceStart = 0;
    double silenceEnd = 0;
    std::optional<double> firstBeat;
    std::optional<std::int64_t> barPhase;
    std::vector<ChordSpan> chords;
    std::optional<double> firstBeatAlt;
    std::optional<std::int64_t> barPhaseAlt;
    std::optional<std::int64_t> analysisVersion;
    bool operator==(const FullTake&) const = default;
};

}  // namespace kiv
