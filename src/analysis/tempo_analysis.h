#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kiv::TempoAnalysis {

// Onset data of a stretch of mono audio: the spectrogram, the onset curve and its autocorrelation.
struct Onsets {
    std::vector<std::vector<float>> logs;  // ln(1 + 100 × magnitude), 513 values per spectrogram frame
    std::vector<double> positive;          // onset curve, one value per onset frame, never negative
    double hopSeconds = 0;                 // seconds between onset frames
    std::vector<double> autocorrelation;   // lags 0...maxLag, entry 0 is 1
    std::int64_t maxLag = 0;
    bool operator==(const Onsets&) const = default;
};

struct Beat {
    struct Alternate {
        std::int64_t bpm = 0;
        double tempo = 0;
        double firstBeat = 0;
        std::int64_t barPhase = 0;
        bool operator==(const Alternate&) const = default;
    };

    std::int64_t bpm = 0;     // tempo rounded half away from zero
    double tempo = 0;         // exact BPM of the grid
    double firstBeat = 0;     // seconds from the start of the samples analysed; down to -0.02
    std::int64_t barPhase = 0;  // 0...3: the beat, counting the first as 0, that starts a bar
    std::optional<Alternate> alternate;
    bool operator==(const Beat&) const = default;
};

// A reading as the clip record takes it; all fields absent means no tempo was found. firstBeat values
// count from the start of the clip's file.
struct Result {
    std::optional<std::int64_t> bpm;
    std::optional<double> tempo;
    std::optional<double> firstBeat;
    std::optional<std::int64_t> barPhase;
    std::optional<Beat::Alternate> alternate;
    bool operator==(const Result&) const = default;
};

// A tempo the file's label gives: a stated label or only a guess from the file name.
struct Hint {
    std::int64_t bpm = 0;
    bool isLabel = false;
    bool operator==(const Hint&) const = default;
};

}  // namespace kiv::TempoAnalysis
