#pragma once

#include "analysis/chord_span.h"
#include "analysis/tempo_analysis.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kiv {
class AudioFileReader;
}

namespace kiv::ml {
class BundledModel;
class Model;
}  // namespace kiv::ml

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

inline constexpr int chordClassCount = 84;  // root + 12 × quality index
inline constexpr double analysisRate = 22050;
inline constexpr double hop = 512.0 / 22050.0;  // seconds per spectrum and chord frame
inline constexpr std::int64_t regionChunkFrames = 65536;
inline constexpr double maxRegionSeconds = 600;
inline constexpr auto modelName = "ChordModel";
inline constexpr auto inputName = "spectrum";
inline constexpr auto outputName = "chords";

// The chord model of the application's resources, shared by the whole process: loaded once under
// its load lock, one prediction at a time under its prediction lock.
ml::BundledModel& chordModel();

struct Region {
    std::vector<float> samples;  // mono, 22050 Hz
    double offset = 0;           // seconds from the file's start to the region
};

// The region [from, to] (fractions of the file's length, at most 600 s) as mono samples at 22050 Hz,
// converted in chunks as they are read. Throws CaptureError.
Region readRegion(const QString& path, std::int64_t chunkFrames, double from, double to);
Region readRegion(std::unique_ptr<AudioFileReader> file, std::int64_t chunkFrames, double from, double to);

// Frame-major log-probabilities (frame k, class c at 84 × k + c) of the semitone spectrum's frames.
// Throws CaptureError ("ChordModel.mlmodelc is missing from the app bundle", "chord model output")
// or the runtime's error.
std::vector<float> chordProbabilities(std::span<const float> spectrum, std::int64_t frames);
// threads: pieces of the spectrum predicted at once (holding the prediction lock for the whole pass);
// the scores do not depend on it.
std::vector<float> chordProbabilities(std::span<const float> spectrum, std::int64_t frames, ml::BundledModel& model,
                                      int threads = 1);

// The same of a spectrum already compressed (compressSpectrum, note-major, `frames` wide). A frame's
// output depends on the frames within modelContextFrames of it only, so a caller may run any stretch
// that holds that much context (or the audio's own edge) on both sides of the frames it keeps.
std::vector<float> chordProbabilitiesOfCompressed(std::span<const float> compressed, std::int64_t frames, ml::BundledModel& model,
                                                  int threads = 1);
inline constexpr std::int64_t modelContextFrames = 64;

// The cached chord model; throws as chordProbabilities does.
std::shared_ptr<const ml::Model> loadChordModel();

// ln(1 + 100 × v / max): what the chord model is trained on.
std::vector<float> compressSpectrum(std::span<const float> values);

struct AnalyzeOptions {
    bool wholePiece = false;       // the clip has silence at both ends
    bool labelEitherMode = false;  // the key label's tonic may take either mode
    // Threads for the note model's windows, and as many for the chord model's pieces; 0: every core but
    // two, at least 1 and at most 8 (each note thread costs about 12 MB). The result does not depend on it.
    int noteThreads = 0;
    // Given, once the note windows have started, a way to take some of them on another thread (see
    // NoteActivity::BackgroundActivity::helping): for a caller's thread that has nothing left to do.
    std::function<void(std::function<void()>)> notesStarted{};
};

// The caller's own tempo reading of the region, which may still be under way: asked for at most once,
// and only when the chords are decoded. What it throws, the analysis throws.
using TempoReading = std::function<std::optional<TempoAnalysis::Result>()>;

// The chords and key of a region of the file. tempo is the caller's own reading of the region. Throws
// (see chordProbabilities, readRegion).
Result analyze(const QString& path, const std::optional<TempoAnalysis::Result>& tempo, const std::optional<QString>& keyLabel,
               double from, double to, const AnalyzeOptions& options = {});
Result analyze(const QString& path, const std::optional<TempoAnalysis::Result>& tempo, const std::optional<QString>& keyLabel,
               double from, double to, ml::BundledModel& model, const AnalyzeOptions& options = {});
Result analyze(const QString& path, const TempoReading& tempo, const std::optional<QString>& keyLabel, double from, double to,
               ml::BundledModel& model, const AnalyzeOptions& options = {});

// The key of a take's recent audio, or none when it is not clear. Never throws.
std::optional<QString> liveKey(std::span<const float> samples, double rate);
std::optional<QString> liveKey(std::span<const float> samples, double rate, ml::BundledModel& model);

// The live key of the chord model's output P (frame-major) over the semitone spectrum S (note-major,
// not compressed) of the same frames; what liveKey reads once it has both.
std::optional<QString> liveKeyOf(std::span<const float> P, std::span<const float> S, std::int64_t frames);

// The samples at 22050 Hz. Throws the converter's error.
std::vector<float> resampleTo22050(std::span<const float> samples, double rate);

}  // namespace kiv::ChordAnalysis

namespace kiv {

// The input side of a conversion whose whole input is one buffer: the buffer on the first call, the
// end of the stream after it.
class SingleBufferInput final {
public:
    explicit SingleBufferInput(std::span<const float> buffer) : buffer_(buffer) {}

    // The buffer once, then none (the end of the stream).
    std::optional<std::span<const float>> next() {
        if (handedOver_) return std::nullopt;
        handedOver_ = true;
        return buffer_;
    }

private:
    std::span<const float> buffer_;
    bool handedOver_ = false;
};

}  // namespace kiv
