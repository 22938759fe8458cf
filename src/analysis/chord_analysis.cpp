#include "analysis/chord_analysis.h"

#include "analysis/chord_decoding.h"
#include "analysis/chord_naming.h"
#include "analysis/chord_tempo.h"
#include "analysis/key_analysis.h"
#include "analysis/log_softmax.h"
#include "analysis/mono_region_reader.h"
#include "analysis/natural_logs.h"
#include "analysis/note_activity.h"
#include "analysis/semitone_spectrum.h"
#include "analysis/work_on_threads.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/platform_error.h"
#include "ml/bundled_model.h"
#include "ml/model.h"
#include "platform/files/audio_file_reader.h"
#include "platform/files/soxr_resampler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>

namespace kiv::ChordAnalysis {

namespace {

constexpr std::int64_t minimumSamples = 22051;  // more than one second

// The chord model reads 64 frames either side of each frame (3 frames at its front, then dilations 1 to
// 32), modelContextFrames. A long spectrum runs in pieces of modelPieceFrames with that much context on
// each side, so that several threads can share them; the pieces follow from the spectrum's length alone,
// so the scores do not depend on how many threads take them. Each piece streams through the model
// modelStepFrames at a time: every layer's values stay in the cache, and only the pieces' context is
// worked out twice (5 % of 3 minutes). Pieces of 4096 frames cut that to 2 % on one thread, but left a
// whole analysis two threads for the chord model where it has six, and it took longer. Steps of 192
// frames fill whole blocks of six outputs for every dilation of the model's, and keep what a stream holds
// as small as what a piece held before it streamed (steps of 384 were no faster and held about 20 MB more
// a thread).
constexpr std::int64_t modelPieceFrames = 2048;
constexpr std::int64_t modelStepFrames = 192;

CaptureError converterError(const char* step, const PlatformError& error) {
    return CaptureError(QString::fromLatin1(step), std::nullopt, error.message());
}

// The converter hangs on a rate that is not a positive finite number, so such a rate cannot be converted.
std::unique_ptr<SoxrResampler> makeConverter(double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) throw PlatformError(QStringLiteral("soxr"), 0, QStringLiteral("invalid sample rate"));
    return std::make_unique<SoxrResampler>(rate, analysisRate, 1);
}

// The converter gives the same samples however its input is cut up, and it is several times faster
// on pieces of this size than on one long block.
constexpr std::size_t converterPieceFrames = 16384;

void appendConverted(SoxrResampler& converter, const float* input, std::size_t count, std::vector<float>& buffer,
                     std::vector<float>& samples) {
    float* out = buffer.data();
    std::size_t used = 0;
    // Input the output buffer cannot take yet is offered again; with no input left this drains the tail.
    while (true) {
        const float* in = input ? input + used : nullptr;
        SoxrResampler::Step step;
        try {
            // No input array at all tells the converter the stream has ended.
            const std::size_t offered = input ? std::min(count - used, converterPieceFrames) : 0;
            step = converter.process(input ? &in : nullptr, offered, &out, buffer.size());
        } catch (const PlatformError& e) {
            throw converterError("soxr_process", e);
        }
        used += step.inputUsed;
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(step.outputWritten));
        if (input ? used >= count : step.outputWritten == 0) return;
    }
}

// One frame's raw scores, read in place where its classes lie side by side (as the runtime lays
// them out), gathered through the output's strides otherwise.
void logSoftmax(const float* data, std::int64_t frameStride, std::int64_t classStride, std::int64_t frame, float* out) {
    const float* scores = data + frameStride * frame;
    if (classStride == 1) {
        kiv::logSoftmax(std::span(scores, chordClassCount), std::span(out, chordClassCount));
        return;
    }
    std::array<float, chordClassCount> gathered;
    for (int c = 0; c < chordClassCount; ++c) gathered[std::size_t(c)] = scores[classStride * c];
    kiv::logSoftmax(gathered, std::span(out, chordClassCount));
}

// The output must be float32 of rank 3 or more, one batch, frames × 84, with strides that stay inside
// its storage; anything else would be read out of bounds.
const ml::MultiArray& checkedOutput(const ml::MultiArray* array, std::int64_t frames) {
    if (!array || array->dataType() != ml::MultiArrayDataType::float32) throw CaptureError(QStringLiteral("chord model output"));
    const auto& shape = array->shape();
    const auto& strides = array->strides();
    if (shape.size() < 3 || strides.size() < 3 || shape[0] < 1 || shape[1] != frames || shape[2] != chordClassCount)
        throw CaptureError(QStringLiteral("chord model output"));
    if (frames == 0) return *array;
    const std::int64_t last = strides[1] * (frames - 1) + strides[2] * (chordClassCount - 1);
    if (strides[1] < 0 || strides[2] < 0 || std::uint64_t(last) >= array->storageCount())
        throw CaptureError(QStringLiteral("chord model output"));
    return *array;
}

std::optional<QString> nameOf(const std::optional<Key>& key) {
    if (!key) return std::nullopt;
    return keyNameOf(*key);
}

// The note windows are most of the work, so they take every core but two: one for the spectrum, chord
// model and tempo running beside them, one for the rest of the application (its window, a take's
// capture and mixing). At most 8: each costs about 12 MB, and more gain little. The spectrum's frames
// and the chord model's pieces spread over threads of their own for their short while, so then more
// threads than cores are busy.
NoteActivity::ComputeOptions noteOptions(const AnalyzeOptions& options) {
    if (options.noteThreads > 0) return {options.noteThreads};
    const unsigned cores = std::thread::hardware_concurrency();
    return {int(std::clamp(cores > 2 ? cores - 2 : 1u, 1u, 8u))};
}

Result untonalResult(NoteActivity::BackgroundActivity& notes, const std::optional<Key>& match) {
    Result result;
    const std::optional<NoteActivity::Activity> activity = notes.take();
    if (!activity) {
        result.key = nameOf(match);
        return result;
    }
    const std::optional<Key> fromNotes = keyFromNotes(activity->values, activity->frames);
    result.key = match ? nameOf(match) : nameOf(fromNotes);
    if (match && fromNotes && *fromNotes != *match) result.keyAlt = nameOf(fromNotes);
    return result;
}

// The pieces of a spectrum's frames, each streamed through the model on its own: pieces of
// modelPieceFrames kept frames with modelContextFrames of context each side. Several threads may take them
// in any order; each piece writes only its own frames, so the scores are those of the pieces in order. A failing piece stops the
// pieces after it, and the first failing one (in order) is the failure, as when they run one by one.
class ModelPieces final {
public:
    ModelPieces(const ml::Model& model, std::span<const float> compressed, std::int64_t frames, std::vector<float>& P)
        : model_(model), compressed_(compressed), frames_(frames), P_(P),
          count_(std::max<std::int64_t>(1, (frames + modelPieceFrames - 1) / modelPieceFrames)),
          failures_(std::size_t(count_)), firstFailed_(count_) {}

    std::int64_t count() const { return count_; }

    void work() {
        for (std::int64_t piece = next_++; piece < count_ && piece < firstFailed_; piece = next_++) {
            try {
                predict(piece);
            } catch (...) {
                failures_[std::size_t(piece)] = std::current_exception();
                std::int64_t failed = firstFailed_;
                while (piece < failed && !firstFailed_.compare_exchange_weak(failed, piece)) {
                }
            }
        }
    }

    void rethrowFailure() const {
        if (firstFailed_ < count_) std::rethrow_exception(failures_[std::size_t(firstFailed_.load())]);
    }

private:
    void predict(std::int64_t piece) const {
        const std::int64_t first = piece * modelPieceFrames;
        const std::int64_t last = std::min(frames_, first + modelPieceFrames);
        const std::int64_t from = std::max<std::int64_t>(0, first - modelContextFrames);
        const std::int64_t to = std::min(frames_, last + modelContextFrames);
        // The model gives its frames as the input's come, each from those within its context: a model
        // without that output, or that mixes frames from further away, is not the chord model.
        if (!model_.outputNames().contains(QString::fromLatin1(outputName))) throw CaptureError(QStringLiteral("chord model output"));
        std::optional<ml::ModelStream> stream = model_.stream(QString::fromLatin1(outputName));
        if (!stream) throw CaptureError(QStringLiteral("chord model output"));
        Scores scores{first, last, from, P_};
        for (std::int64_t at = from; at < to; at += modelStepFrames)
            scores.add(stream->push(inputFrames(at, std::min(to, at + modelStepFrames))));
        scores.add(stream->finish());
        if (scores.next != to) throw CaptureError(QStringLiteral("chord model output"));
    }

    // The output's frames as they come, from the piece's first with context on: the kept ones as
    // log-probabilities.
    struct Scores {
        std::int64_t first, last, next;
        std::vector<float>& P;

        void add(const ml::MultiArray& frames) {
            const std::int64_t count = frames.shape().size() > 1 ? frames.shape()[1] : -1;
            const ml::MultiArray& chords = checkedOutput(&frames, count);
            for (std::int64_t k = std::max(next, first); k < std::min(next + count, last); ++k)
                logSoftmax(chords.float32Data(), chords.strides()[1], chords.strides()[2], k - next, P.data() + k * chordClassCount);
            next += count;
        }
    };

    ml::MultiArray inputFrames(std::int64_t from, std::int64_t to) const {
        const std::int64_t count = to - from;
        ml::MultiArray input({1, chordClassCount, count}, ml::MultiArrayDataType::float32, ml::MultiArray::Uninitialised{});
        for (std::int64_t note = 0; note < chordClassCount; ++note)
            std::copy_n(compressed_.begin() + note * frames_ + from, count, input.float32Data() + note * count);
        return input;
    }

    const ml::Model& model_;
    std::span<const float> compressed_;
    std::int64_t frames_;
    std::vector<float>& P_;
    std::int64_t count_;
    std::vector<std::exception_ptr> failures_;
    std::atomic<std::int64_t> next_{0};
    std::atomic<std::int64_t> firstFailed_;
};

}  // namespace

ml::BundledModel& chordModel() {
    static ml::BundledModel model{QString::fromLatin1(modelName)};
    return model;
}

std::shared_ptr<const ml::Model> loadChordModel() { return chordModel().load(); }

std::vector<float> compressSpectrum(std::span<const float> values) {
    float m = 1e-9f;
    for (const float v : values) m = std::max(m, v);
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = 100.0f * values[i] / m;
    naturalLogsOfOnePlus(out);
    return out;
}

Region readRegion(const QString& path, std::int64_t chunkFrames, double from, double to) {
    return readRegion(openAudioFile(path), chunkFrames, from, to);
}

Region readRegion(std::unique_ptr<AudioFileReader> file, std::int64_t chunkFrames, double from, double to) {
    MonoRegionReader reader(std::move(file), chunkFrames, from, to, maxRegionSeconds);
    Region region;
    region.offset = reader.offset();
    if (reader.rate() == analysisRate) {
        region.samples = readAllMono(reader);
        return region;
    }
    if (reader.count() <= 0) return region;

    std::unique_ptr<SoxrResampler> converter;
    try {
        converter = makeConverter(reader.rate());
    } catch (const PlatformError& e) {
        throw converterError("soxr_create", e);
    }
    std::vector<float> buffer(std::size_t(std::max<std::int64_t>(chunkFrames, 1)));
    region.samples.reserve(std::size_t(std::trunc(double(reader.count()) * analysisRate / reader.rate())) + 1024);
    while (reader.read()) {
        const auto chunk = reader.chunk();
        appendConverted(*converter, chunk.data(), chunk.size(), buffer, region.samples);
    }
    appendConverted(*converter, nullptr, 0, buffer, region.samples);
    return region;
}

std::vector<float> resampleTo22050(std::span<const float> samples, double rate) {
    if (rate == analysisRate) return {samples.begin(), samples.end()};
    if (samples.empty() || samples.size() > 0xffffffffu) return {};
    std::unique_ptr<SoxrResampler> converter;
    try {
        converter = makeConverter(rate);
    } catch (const PlatformError&) {
        return {};
    }
    std::vector<float> out;
    out.reserve(std::size_t(std::trunc(double(samples.size()) * analysisRate / rate)) + 1024);
    std::vector<float> buffer(std::min<std::size_t>(out.capacity(), regionChunkFrames));
    SingleBufferInput input(samples);
    while (const auto block = input.next()) appendConverted(*converter, block->data(), block->size(), buffer, out);
    appendConverted(*converter, nullptr, 0, buffer, out);
    return out;
}

std::vector<float> chordProbabilities(std::span<const float> spectrum, std::int64_t frames) {
    return chordProbabilities(spectrum, frames, chordModel());
}

std::vector<float> chordProbabilities(std::span<const float> spectrum, std::int64_t frames, ml::BundledModel& model,
                                      int threads) {
    std::vector<float> compressed = compressSpectrum(spectrum);
    compressed.resize(std::size_t(std::max<std::int64_t>(frames, 0)) * chordClassCount);
    return chordProbabilitiesOfCompressed(compressed, frames, model, threads);
}

std::vector<float> chordProbabilitiesOfCompressed(std::span<const float> compressed, std::int64_t frames, ml::BundledModel& model,
                                                  int threads) {
    if (std::int64_t(compressed.size()) < std::max<std::int64_t>(frames, 0) * chordClassCount)
        throw CaptureError(QStringLiteral("chord model input"));
    const std::shared_ptr<const ml::Model> loaded = model.load();

    const std::lock_guard lock(model.predictLock());
    std::vector<float> P(std::size_t(std::max<std::int64_t>(frames, 0)) * chordClassCount);
    ModelPieces pieces(*loaded, compressed, frames, P);
    workOnThreads(threads, pieces.count(), [&pieces] { pieces.work(); });
    pieces.rethrowFailure();
    return P;
}

Result analyze(const QString& path, const std::optional<TempoAnalysis::Result>& tempo, const std::optional<QString>& keyLabel,
               double from, double to, const AnalyzeOptions& options) {
    return analyze(path, tempo, keyLabel, from, to, chordModel(), options);
}

Result analyze(const QString& path, const std::optional<TempoAnalysis::Result>& tempo, const std::optional<QString>& keyLabel,
               double from, double to, ml::BundledModel& model, const AnalyzeOptions& options) {
    return analyze(path, TempoReading([&tempo] { return tempo; }), keyLabel, from, to, model, options);
}

Result analyze(const QString& path, const TempoReading& tempo, const std::optional<QString>& keyLabel, double from, double to,
               ml::BundledModel& model, const AnalyzeOptions& options) {
    const Region region = readRegion(path, regionChunkFrames, from, to);
    const std::span<const float> samples = region.samples;
    if (std::int64_t(samples.size()) < minimumSamples) return {};
    // The notes depend on the samples alone: they run beside the spectrum and the chord model, and this
    // thread joins them once it needs them.
    const NoteActivity::ComputeOptions noteCompute = noteOptions(options);
    NoteActivity::BackgroundActivity notes(samples, NoteActivity::noteModel(), noteCompute);
    if (options.notesStarted) options.notesStarted(notes.helping());

    const SemitoneSpectrum::Spectrum spectrum = SemitoneSpectrum::compute(samples);
    const std::int64_t F = spectrum.frames;
    // The chord model's pieces share the analysis's cores with the note windows, so they take as many
    // threads: this path is the longest, and whichever work ends first leaves its cores to the other.
    const std::vector<float> P = chordProbabilities(spectrum.values, F, model, noteCompute.threads);

    const std::optional<KeyScores> scores = keyScores(P, spectrum.values, F);
    std::optional<Key> match;
    if (keyLabel && scores) match = matchLabel(*scores, *keyLabel, options.labelEitherMode);
    if (!scores || !isTonal(P, spectrum.values, F)) return untonalResult(notes, match);

    Result result;
    const KeyChoice choice = chooseKey(*scores, match);
    result.key = keyNameOf(choice.key);
    result.keyAlt = nameOf(choice.alternative);

    const std::optional<TempoAnalysis::Result> given = tempo();
    std::optional<TempoAnalysis::Result> grid = given;
    if (!given || !given->tempo) {
        const double loopSeconds = options.wholePiece ? double(samples.size()) / analysisRate : 0;
        if (std::optional<TempoAnalysis::Result> found = tempoFromChords(P, F, samples, loopSeconds, !options.wholePiece)) {
            if (found->firstBeat) *found->firstBeat += region.offset;
            grid = found;
            result.tempo = found;
        }
    }
    if (!grid || !grid->tempo || !grid->firstBeat) return result;

    const std::optional<NoteActivity::Activity> activity = notes.take();
    DecodingInput input;
    input.P = P;
    input.S = spectrum.values;
    input.frames = F;
    input.barPhase = grid->barPhase.value_or(0);
    input.activity = activity ? &*activity : nullptr;
    input.tempo = *grid->tempo;
    input.firstBeat = *grid->firstBeat - region.offset;
    input.length = double(samples.size()) / analysisRate;
    for (const Decoded& d : decodeChords(input)) {
        ChordSpan span;
        span.name = chordName(d.chordClass % 12, chordQualities()[std::size_t(d.chordClass / 12)], d.bass, result.key);
        span.start = d.start + region.offset;
        span.end = d.end + region.offset;
        span.voicing = d.voicing;
        result.chords.push_back(std::move(span));
    }
    return result;
}

std::optional<QString> liveKey(std::span<const float> samples, double rate) {
    return liveKey(samples, rate, chordModel());
}

std::optional<QString> liveKey(std::span<const float> samples, double rate, ml::BundledModel& model) {
    try {
        const std::vector<float> Y = resampleTo22050(samples, rate);
        if (std::int64_t(Y.size()) < minimumSamples) return std::nullopt;
        const SemitoneSpectrum::Spectrum spectrum = SemitoneSpectrum::compute(Y);
        const std::vector<float> P = chordProbabilities(spectrum.values, spectrum.frames, model);
        return liveKeyOf(P, spectrum.values, spectrum.frames);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> liveKeyOf(std::span<const float> P, std::span<const float> S, std::int64_t frames) {
    if (!isTonal(P, S, frames)) return std::nullopt;
    const std::optional<KeyScores> scores = keyScores(P, S, frames);
    if (!scores || scores->size() < 2 || (*scores)[0].score - (*scores)[1].score < 0.05f) return std::nullopt;
    return keyNameOf((*scores)[0].key);
}

}  // namespace kiv::ChordAnalysis
