#pragma once

#include "analysis/chord_span.h"
#include "analysis/tempo_analysis.h"

#include <QString>

#include <optional>
#include <vector>

namespace kiv::ChordAnalysis {

// The chords and key of one region; times count from the start of the clip's file. The empty result
// has no chords, no key and no tempo.
struct Result {
    std::vector<ChordSpan> chords;
    std::optional<QString> key;
    std::optional<QString> keyAlt;
    std::optional<TempoAnalysis::Result> tempo;  // only when the caller had no usable tempo
    bool operator==(const Result&) const = default;
};

}  // namespace kiv::ChordAnalysis
