// The whole analysis of a 3-minute 48 kHz stereo CAF (scan, region read, tempo, chords and key with
// the note activity they use) with the note windows on every core and on one thread, the same stage
// by stage, and the live key of 30 s of audio. Wall and CPU time of the whole process are reported
// (the benchmark's own "CPU" column counts only its main thread), and the memory high-water mark of
// the process while it analyses (peakMB).
#include "analysis/analyzer.h"
#include "analysis/chord_analysis.h"
#include "analysis/chord_decoding.h"
#include "analysis/key_analysis.h"
#include "analysis/log_softmax.h"
#include "analysis/mono_region_reader.h"
#include "analysis/note_activity.h"
#include "analysis/semitone_spectrum.h"
#include "analysis/tempo_analysis.h"
#include "ml/bundled_model.h"

#include "synthetic_take.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace {

// Drums at 110 BPM under a triad that changes every bar (C, Am, F, G), with a little noise.
std::vector<float> music(double seconds, int rate) {
    const kiv::bench::SyntheticMusic music{
        110, 0.5, 0.1, {{261.63, 329.63, 392.0}, {220.0, 261.63, 329.63}, {174.61, 220.0, 261.63}, {196.0, 246.94, 293.66}}};
    return kiv::bench::render(music, seconds, rate);
}

QString threeMinuteCaf(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    kiv::bench::writeStereoCaf(path, music(180, 48000), 48000);
    return path;
}

int threadsOf(const benchmark::State& state) {
    return state.range(0) == 0 ? int(std::min(8u, std::max(1u, std::thread::hardware_concurrency()))) : int(state.range(0));
}

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's memory high-water mark is reset once the take is written and the models are loaded,
// so that it tells what the analysis itself reaches (Linux lets a process reset its own).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peakMemoryMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// Sums a stage's wall and process CPU time over the iterations, as counters averaged per iteration.
class StageClock final {
public:
    explicit StageClock(benchmark::State& state) : state_(state) {}

    template <typename F>
    auto time(const char* name, F&& stage) {
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = processSeconds();
        auto result = stage();
        add(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), processSeconds() - cpu);
        return result;
    }

    ~StageClock() {
        for (const auto& [name, seconds] : totals_)
            state_.counters[name] = benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
    }

private:
    void add(const std::string& name, double wall, double cpu) {
        totals_[name + "_ms"] += wall;
        totals_[name + "_cpu_ms"] += cpu;
    }

    benchmark::State& state_;
    std::map<std::string, double> totals_;
};

// The application's run of one clip: scan, tempo over the kept region (at most 120 s), then the chords
// and key of the same region with that reading. Argument: threads for the note windows, 0 for every
// core (at most 8).
void WholeAnalysisOfThreeMinuteCaf(benchmark::State& state) {
    const QTemporaryDir dir;
    const QString path = threeMinuteCaf(dir);
    kiv::ChordAnalysis::loadChordModel();
    kiv::NoteActivity::loadModel();
    const kiv::ChordAnalysis::AnalyzeOptions options{.noteThreads = threadsOf(state)};
    StageClock clock(state);
    resetPeakMemory();
    for (auto _ : state) {
        clock.time("whole", [&] {
            const auto scan = kiv::Analyzer::analyze(path);
            const double from = scan.silence.start, to = 1 - scan.silence.end;
            kiv::MonoRegionReader reader(path, 65536, from, to, 120);
            const auto samples = kiv::readAllMono(reader);
            const auto beat = kiv::TempoAnalysis::analyze(samples, reader.rate(), std::nullopt, scan.duration);
            const auto tempo = kiv::TempoAnalysis::resultOf(beat, reader.offset());
            const auto reading = tempo.tempo ? std::optional(tempo) : std::nullopt;
            auto result = kiv::ChordAnalysis::analyze(path, reading, std::nullopt, from, to, kiv::ChordAnalysis::chordModel(), options);
            benchmark::DoNotOptimize(result);
            return result;
        });
    }
    state.counters["peakMB"] = peakMemoryMegabytes();
    state.counters["threads"] = options.noteThreads;
    state.counters["xRealTime"] = benchmark::Counter(180.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(WholeAnalysisOfThreeMinuteCaf)->Arg(0)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same work one stage after the other, each timed on its own (the whole run overlaps some).
void StagesOfThreeMinuteCaf(benchmark::State& state) {
    const QTemporaryDir dir;
    const QString path = threeMinuteCaf(dir);
    kiv::ChordAnalysis::loadChordModel();
    kiv::NoteActivity::loadModel();
    const int threads = threadsOf(state);
    StageClock clock(state);
    for (auto _ : state) {
        const auto scan = clock.time("scan", [&] { return kiv::Analyzer::analyze(path); });
        const double from = scan.silence.start, to = 1 - scan.silence.end;
        const auto tempoRegion = clock.time("tempoRead", [&] {
            kiv::MonoRegionReader reader(path, 65536, from, to, 120);
            return std::pair(kiv::readAllMono(reader), reader.rate());
        });
        const auto beat = clock.time("tempo", [&] {
            return kiv::TempoAnalysis::analyze(tempoRegion.first, tempoRegion.second, std::nullopt, scan.duration);
        });
        const auto reading = kiv::TempoAnalysis::resultOf(beat, 0);
        const auto region = clock.time("chordRead", [&] {
            return kiv::ChordAnalysis::readRegion(path, kiv::ChordAnalysis::regionChunkFrames, from, to);
        });
        const auto spectrum = clock.time("spectrum", [&] { return kiv::SemitoneSpectrum::compute(region.samples); });
        const auto P = clock.time("chordModel", [&] {
            return kiv::ChordAnalysis::chordProbabilities(spectrum.values, spectrum.frames);
        });
        const auto key = clock.time("key", [&] {
            const bool tonal = kiv::ChordAnalysis::isTonal(P, spectrum.values, spectrum.frames);
            return std::pair(tonal, kiv::ChordAnalysis::keyScores(P, spectrum.values, spectrum.frames));
        });
        const auto activity = clock.time("notes", [&] { return kiv::NoteActivity::compute(region.samples, {threads}); });
        const auto chords = clock.time("decode", [&] {
            kiv::ChordAnalysis::DecodingInput input;
            input.P = P;
            input.S = spectrum.values;
            input.frames = spectrum.frames;
            input.barPhase = reading.barPhase.value_or(0);
            input.activity = activity ? &*activity : nullptr;
            input.tempo = reading.tempo.value_or(120);
            input.firstBeat = reading.firstBeat.value_or(0);
            input.length = double(region.samples.size()) / kiv::ChordAnalysis::analysisRate;
            return kiv::ChordAnalysis::decodeChords(input);
        });
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(chords);
    }
    state.counters["threads"] = threads;
}
BENCHMARK(StagesOfThreeMinuteCaf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void ChordsAndKeyOfThreeMinuteCaf(benchmark::State& state) {
    const QTemporaryDir dir;
    const QString path = threeMinuteCaf(dir);
    kiv::ChordAnalysis::loadChordModel();
    kiv::NoteActivity::loadModel();
    const kiv::ChordAnalysis::AnalyzeOptions options{.noteThreads = threadsOf(state)};
    StageClock clock(state);
    for (auto _ : state) {
        clock.time("chords", [&] {
            auto result = kiv::ChordAnalysis::analyze(path, std::nullopt, std::nullopt, 0, 1, kiv::ChordAnalysis::chordModel(), options);
            benchmark::DoNotOptimize(result);
            return result;
        });
    }
    state.counters["threads"] = options.noteThreads;
}
BENCHMARK(ChordsAndKeyOfThreeMinuteCaf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The chord model alone over the spectrum of 3 minutes at 22050 Hz, as the chord stage runs it (in
// pieces with their context, each streamed through the model). Argument: threads for its pieces.
// GFLOP/s counts the frames the stage asks for, about 1.1 million multiply-adds each; the context each
// piece reads around its frames is overhead. Process CPU per run beside the wall time.
void ChordModelOfThreeMinutes(benchmark::State& state) {
    const std::vector<float> samples = music(180, int(kiv::ChordAnalysis::analysisRate));
    kiv::ChordAnalysis::loadChordModel();
    const auto spectrum = kiv::SemitoneSpectrum::compute(samples);
    double cpu = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        benchmark::DoNotOptimize(kiv::ChordAnalysis::chordProbabilities(spectrum.values, spectrum.frames,
                                                                        kiv::ChordAnalysis::chordModel(), int(state.range(0))));
        cpu += processSeconds() - before;
    }
    state.counters["frames"] = double(spectrum.frames);
    state.counters["GFLOP/s"] =
        benchmark::Counter(2 * 1.1e6 * double(spectrum.frames) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(ChordModelOfThreeMinutes)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The work around the chord model for 3 minutes, on one thread: the spectrum's compression before it
// and each frame's log-probabilities after it, each beside the same done value by value with the C
// library's log1pf, expf and logf.
void CompressionOfThreeMinutes(benchmark::State& state) {
    const std::vector<float> samples = music(180, int(kiv::ChordAnalysis::analysisRate));
    const auto spectrum = kiv::SemitoneSpectrum::compute(samples);
    const bool byLibrary = state.range(0) == 1;
    for (auto _ : state) {
        if (!byLibrary) {
            benchmark::DoNotOptimize(kiv::ChordAnalysis::compressSpectrum(spectrum.values));
            continue;
        }
        float m = 1e-9f;
        for (const float v : spectrum.values) m = std::max(m, v);
        std::vector<float> out(spectrum.values.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::log1p(100.0f * spectrum.values[i] / m);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(byLibrary ? "log1pf value by value" : "compressSpectrum");
}
BENCHMARK(CompressionOfThreeMinutes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void LogProbabilitiesOfThreeMinutes(benchmark::State& state) {
    const std::vector<float> samples = music(180, int(kiv::ChordAnalysis::analysisRate));
    kiv::ChordAnalysis::loadChordModel();
    const auto spectrum = kiv::SemitoneSpectrum::compute(samples);
    const std::vector<float> scores = kiv::ChordAnalysis::chordProbabilities(spectrum.values, spectrum.frames);
    std::vector<float> out(scores.size());
    const bool byLibrary = state.range(0) == 1;
    constexpr std::size_t classes = kiv::ChordAnalysis::chordClassCount;
    for (auto _ : state) {
        for (std::size_t k = 0; k < scores.size(); k += classes) {
            const float* x = scores.data() + k;
            if (!byLibrary) {
                kiv::logSoftmax(std::span(x, classes), std::span(out.data() + k, classes));
                continue;
            }
            float m = -INFINITY;
            for (std::size_t c = 0; c < classes; ++c) m = std::max(m, x[c]);
            float sum = 0;
            for (std::size_t c = 0; c < classes; ++c) sum += std::exp(x[c] - m);
            const float z = m + std::log(sum);
            for (std::size_t c = 0; c < classes; ++c) out[k + c] = x[c] - z;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(byLibrary ? "expf value by value" : "logSoftmax");
}
BENCHMARK(LogProbabilitiesOfThreeMinutes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void LiveKeyOf30Seconds(benchmark::State& state) {
    const std::vector<float> samples = music(30, 48000);
    kiv::ChordAnalysis::loadChordModel();
    StageClock clock(state);
    resetPeakMemory();
    for (auto _ : state) clock.time("liveKey", [&] { return kiv::ChordAnalysis::liveKey(samples, 48000); });
    state.counters["peakMB"] = peakMemoryMegabytes();
}
BENCHMARK(LiveKeyOf30Seconds)->Unit(benchmark::kMillisecond)->UseRealTime();

void LiveKeyStagesOf30Seconds(benchmark::State& state) {
    const std::vector<float> samples = music(30, 48000);
    kiv::ChordAnalysis::loadChordModel();
    StageClock clock(state);
    for (auto _ : state) {
        const auto Y = clock.time("resample", [&] { return kiv::ChordAnalysis::resampleTo22050(samples, 48000); });
        const auto spectrum = clock.time("spectrum", [&] { return kiv::SemitoneSpectrum::compute(Y); });
        const auto P = clock.time("chordModel", [&] {
            return kiv::ChordAnalysis::chordProbabilities(spectrum.values, spectrum.frames);
        });
        const auto key = clock.time("key", [&] {
            const bool tonal = kiv::ChordAnalysis::isTonal(P, spectrum.values, spectrum.frames);
            return std::pair(tonal, kiv::ChordAnalysis::keyScores(P, spectrum.values, spectrum.frames));
        });
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(LiveKeyStagesOf30Seconds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
