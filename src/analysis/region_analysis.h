#pragma once

#include "analysis/chord_analysis.h"
#include "analysis/tempo_analysis.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kiv::ml {
class BundledModel;
}

namespace kiv::RegionAnalysis {

inline constexpr std::int64_t tempoChunkFrames = 65536;
inline constexpr double tempoMaxSeconds = 120;  // the tempo reads at most this much of the region

struct Request {
    QString path;
    double from = 0;  // the region, in fractions of the file's length
    double to = 1;
    double fileDuration = 0;  // seconds of the whole file, for the tempo's priors
    std::optional<TempoAnalysis::Hint> hint;
    std::optional<QString> keyLabel;
    ChordAnalysis::AnalyzeOptions chordOptions;
    // The tempo reading (times from the file's start) as the caller keeps it; none keeps it as read.
    // Runs on a thread of the analysis; what it throws fails the reading.
    std::function<TempoAnalysis::Result(const TempoAnalysis::Result&)> placeTempo;
};

struct Outcome {
    std::optional<TempoAnalysis::Result> tempo;  // the caller's reading, or the chords' own when it has no tempo
    ChordAnalysis::Result chords;
    std::optional<QString> failure;  // why no reading could be made; the rest is then empty
    bool chordsFailed = false;       // the failure is the chord analysis's (the tempo was read)
    bool operator==(const Outcome&) const = default;
};

// The tempo of the region and its chords and key. The tempo is read on a thread of its own while the
// chord analysis reads the region and runs its spectrum, models and key, which wait for the tempo only
// to decode the chords. The outcome is the same as reading the tempo first and then the chords with it.
// A failed tempo reading fails the whole (and stops the chords where they ask for it); a failed chord
// analysis fails it too, after the tempo. Never throws.
Outcome analyze(const Request& request);
Outcome analyze(const Request& request, ml::BundledModel& chordModel);

}  // namespace kiv::RegionAnalysis
