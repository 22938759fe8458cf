#pragma once

#include "analysis/tempo_analysis.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kiv::ChordAnalysis {

// Tempo from the harmony, for music whose onsets say too little: the bar (or half-bar) grid whose
// lines fall on the strongest chord changes, weighed with the onset score and the tempo prior, and
// with a bonus for a whole piece that is a power-of-two number of bars long. Only the first 30 s count.
// P: frame-major chord log-probabilities (frames × 84); samples: mono at 22050 Hz. firstBeat counts
// from the start of the samples.
std::optional<TempoAnalysis::Result> tempoFromChords(std::span<const float> P, std::int64_t frames,
                                                     std::span<const float> samples, double loopSeconds, bool noLoop);

}  // namespace kiv::ChordAnalysis
