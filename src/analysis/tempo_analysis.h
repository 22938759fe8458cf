#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kiv::TempoAnalysis {

// Frames of equal length in one block: frame i is values[i × bins ... (i + 1) × bins).
struct Spectrogram {
    std::size_t bins = 0;
    std::vector<float> values;
    std::size_t size() const { return bins > 0 ? values.size() / bins : 0; }
    bool empty() const { return size() == 0; }
    std::span<const float> operator[](std::size_t frame) const {
        return std::span<const float>(values).subspan(frame * bins, bins);
    }
    bool operator==(const Spectrogram&) const = default;
};

// Onset data of a stretch of mono audio: the spectrogram, the onset curve and its autocorrelation.
// The onset curve is taken over all 513 bins of each spectrogram frame as the frames are made, but
// only the low band that the bar phase reads is kept: bins 0...lowBandTop (some 80 KB for two
// minutes instead of 40 MB).
struct Onsets {
    Spectrogram logs;                      // ln(1 + 100 × magnitude), bins 0...lowBandTop of each frame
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

// Weights of common tempi for 50, 55, ..., 200 BPM.
extern const std::array<double, 31> tempoPrior;

// The prior interpolated at a tempo; tempi above 200 take the weight of 200.
double priorWeight(double bpm);

// Onset data of mono samples, or none when they are too short or too flat.
std::optional<Onsets> onsets(std::span<const float> samples, double rate);

// How likely a tempo is, from the autocorrelation of the onset curve (higher is more likely).
double score(std::span<const double> autocorrelation, std::int64_t maxLag, double hopSeconds, double bpm);

// Tempo, beat grid, bar phase and an alternative reading of mono samples; none when nothing is found.
// fileSeconds is the length of the whole file the samples come from (for checking a hint).
std::optional<Beat> analyze(std::span<const float> samples, double rate, std::optional<Hint> hint,
                            double fileSeconds);

// analyze's bpm without a hint, found without the bar phase and the alternative reading it does
// not depend on.
std::optional<std::int64_t> bpmOf(std::span<const float> samples, double rate);

// Samples between the starts of the onset frames: 1024-point frames, about 5.8 ms apart.
std::size_t onsetHop(double rate);

// ln(1 + 100 × magnitude) of each of logs.size() bins, as the onset curve takes them.
void onsetLogs(std::span<const float> magnitudes, std::span<float> logs);

// The spectral flux onsets works from: entry i from onset frame i to frame i + 1.
std::vector<double> onsetFlux(std::span<const float> samples, double rate);

// bpmOf of samples at least 2 s long, from their spectral flux as onsets works it out: entry i is the
// flux from onset frame i to frame i + 1 (ln(1 + 100 × magnitude) over all 513 bins, in 32 bits).
std::optional<std::int64_t> bpmOfFlux(std::span<const double> flux, double rate);

// The reading as the clip record takes it, first beats moved by the region's offset in the file.
Result resultOf(const std::optional<Beat>& beat, double offsetSeconds);

// out[i] = sum of x[i + (m - 1) / 2 - j] × g[j], terms outside x skipped; n values out.
std::vector<double> centeredConvolution(std::span<const double> x, std::span<const double> g);

// Beat grid and bar phase.

// The highest spectrogram bin of the bar phase's low-band onsets for frames of `bins` bins (1024-point
// frames have 513): 200 × 1024 / rate truncated, at least 1, at most bins - 1.
std::size_t lowBandTop(double rate, std::size_t bins);

using MagnitudeStep = std::function<void(std::span<const float>)>;

// Hann-windowed frames of size n (a power of two) every hop samples; hands each frame's plain DFT
// magnitudes, bins 0...n/2 - 1 (and n/2 when includeNyquist), to step in order. Input shorter than n
// is zero-padded to one frame.
void magnitudeFrames(std::span<const float> samples, std::size_t n, std::size_t hop, bool includeNyquist,
                     const MagnitudeStep& step);

struct BeatPhase {
    double tempo = 0;      // BPM
    double firstBeat = 0;  // seconds, in [-0.02, period - 0.02)
    bool operator==(const BeatPhase&) const = default;
};

// Places the beat grid: searches tempi centre ± width in 0.02 BPM steps and phases in quarter frames.
BeatPhase beatPhase(std::span<const double> positive, double hopSeconds, double rate, double centre,
                    double width);

// The beat (0...3, counting the first beat as 0) that starts a bar, from the bass accents and the
// harmonic changes at each beat. `logs` needs bins 0...lowBandTop only.
std::int64_t barPhase(std::span<const float> samples, const Spectrogram& logs, double rate,
                      double frameSeconds, double firstBeat, double period);

// What the bar phase reads of the audio whatever the grid: the low-band onset curve (entry f - 1
// belongs to spectrogram frame f) and the chroma of each 4096-point power frame.
struct BarEvidence {
    std::vector<float> lowBand;
    std::vector<std::array<double, 12>> chroma;
};

BarEvidence barEvidence(std::span<const float> samples, const Spectrogram& logs, double rate);

// The same as barPhase above, with the evidence made on first need and kept in `evidence`, so that
// a second reading of the same samples does not compute it again.
std::int64_t barPhase(std::span<const float> samples, const Spectrogram& logs, double rate,
                      double frameSeconds, double firstBeat, double period, std::optional<BarEvidence>& evidence);

}  // namespace kiv::TempoAnalysis
