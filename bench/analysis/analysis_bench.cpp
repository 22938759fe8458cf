// The clip analysis of a 3-minute 48 kHz stereo CAF (scan, region read, tempo and beat grid), stage by
// stage, the whole of it with the chords, key and notes (the readings overlapped as the application
// runs them, and one after the other), the chord model of 3 minutes on 1 to 6 threads, and the semitone
// spectrum of 10 minutes of 22050 Hz mono audio. The CAF is little-endian
// 32-bit float as the take writer makes it; the big-endian one is libsndfile's default (and an
// imported file's).
#include "analysis/analyzer.h"
#include "analysis/chord_analysis.h"
#include "analysis/mono_region_reader.h"
#include "analysis/note_activity.h"
#include "analysis/region_analysis.h"
#include "analysis/semitone_spectrum.h"
#include "analysis/tempo_analysis.h"

#include "synthetic_take.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>

namespace {

// Drum-like hits at 123 BPM over a chord that changes each bar, with a little noise.
std::vector<float> music(double seconds, int rate) {
    kiv::bench::SyntheticMusic music{123, 0.6, 0.1, {}};
    for (const int bar : {0, 1, 2, 3}) {
        const double root = 220 * std::pow(2.0, (bar * 5 % 12) / 12.0);
        music.bars.push_back({root, root * 1.26});
    }
    return kiv::bench::render(music, seconds, rate);
}

QString threeMinuteCaf(const QTemporaryDir& dir, int endian = SF_ENDIAN_LITTLE) {
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    kiv::bench::writeStereoCaf(path, music(180, 48000), 48000, endian);
    return path;
}

// The application's sequence: scan, then the kept region (at most 120 s) read and analysed.
void clipAnalysis(benchmark::State& state, int endian) {
    const QTemporaryDir dir;
    const QString path = threeMinuteCaf(dir, endian);
    for (auto _ : state) {
        const auto scan = kiv::Analyzer::analyze(path);
        kiv::MonoRegionReader reader(path, 65536, scan.silence.start, 1 - scan.silence.end, 120);
        const auto samples = kiv::readAllMono(reader);
        const auto beat = kiv::TempoAnalysis::analyze(samples, reader.rate(), std::nullopt, scan.duration);
        benchmark::DoNotOptimize(beat);
    }
    state.counters["xRealTime"] = benchmark::Counter(180.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void ClipAnalysisOfThreeMinuteCaf(benchmark::State& state) { clipAnalysis(state, SF_ENDIAN_LITTLE); }
BENCHMARK(ClipAnalysisOfThreeMinuteCaf)->Unit(benchmark::kMillisecond)->UseRealTime();

void ClipAnalysisOfThreeMinuteBigEndianCaf(benchmark::State& state) { clipAnalysis(state, SF_ENDIAN_BIG); }
BENCHMARK(ClipAnalysisOfThreeMinuteBigEndianCaf)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScanOfThreeMinuteCaf(benchmark::State& state) {
    const QTemporaryDir dir;
    const QString path = threeMinuteCaf(dir);
    for (auto _ : state) benchmark::DoNotOptimize(kiv::Analyzer::analyze(path));
}
BENCHMARK(ScanOfThreeMinuteCaf)->Unit(benchmark::kMillisecond)->UseRealTime();

void RegionReadOf120Seconds(benchmark::State& state) {
    const QTemporaryDir dir;
    const QString path = threeMinuteCaf(dir);
    for (auto _ : state) {
        kiv::MonoRegionReader reader(path, 65536, 0, 1, 120);
        benchmark::DoNotOptimize(kiv::readAllMono(reader));
    }
}
BENCHMARK(RegionReadOf120Seconds)->Unit(benchmark::kMillisecond)->UseRealTime();

void TempoOf120Seconds(benchmark::State& state) {
    const std::vector<float> samples = music(120, 48000);
    for (auto _ : state) benchmark::DoNotOptimize(kiv::TempoAnalysis::analyze(samples, 48000, std::nullopt, 180));
}
BENCHMARK(TempoOf120Seconds)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU seconds of every thread of the process: the spectrum spreads its frames over the cores.
double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void SemitoneSpectrumOfTenMinutes(benchmark::State& state) {
    const std::vector<float> samples = music(600, 22050);
    double cpu = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        benchmark::DoNotOptimize(kiv::SemitoneSpectrum::compute(samples));
        cpu += processSeconds() - before;
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(SemitoneSpectrumOfTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Drums at 110 BPM under a triad that changes every bar (C, Am, F, G), with a little noise.
std::vector<float> chordMusic(double seconds, int rate) {
    const kiv::bench::SyntheticMusic music{
        110, 0.5, 0.1, {{261.63, 329.63, 392.0}, {220.0, 261.63, 329.63}, {174.61, 220.0, 261.63}, {196.0, 246.94, 293.66}}};
    return kiv::bench::render(music, seconds, rate);
}

// Everything of one clip after its take: scan, then its tempo, chords, key and notes. Argument: note
// threads, 0 for the application's default. Wall (the benchmark's time) and process CPU per run.
template <typename Readings>
void wholeAnalysis(benchmark::State& state, Readings readings) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    kiv::bench::writeStereoCaf(path, chordMusic(180, 48000), 48000);
    kiv::ChordAnalysis::loadChordModel();
    kiv::NoteActivity::loadModel();
    double cpu = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        const auto scan = kiv::Analyzer::analyze(path);
        kiv::RegionAnalysis::Request request;
        request.path = path;
        request.from = scan.silence.start;
        request.to = 1 - scan.silence.end;
        request.fileDuration = scan.duration;
        request.chordOptions.noteThreads = int(state.range(0));
        benchmark::DoNotOptimize(readings(request));
        cpu += processSeconds() - before;
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["xRealTime"] = benchmark::Counter(180.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void WholeAnalysisOfThreeMinuteCaf(benchmark::State& state) {
    wholeAnalysis(state, [](const kiv::RegionAnalysis::Request& request) { return kiv::RegionAnalysis::analyze(request); });
}
BENCHMARK(WholeAnalysisOfThreeMinuteCaf)->Arg(0)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same readings one after the other: the tempo first, then the chords with it.
void WholeAnalysisInSeriesOfThreeMinuteCaf(benchmark::State& state) {
    wholeAnalysis(state, [](const kiv::RegionAnalysis::Request& request) {
        kiv::MonoRegionReader reader(request.path, kiv::RegionAnalysis::tempoChunkFrames, request.from, request.to,
                                     kiv::RegionAnalysis::tempoMaxSeconds);
        const auto samples = kiv::readAllMono(reader);
        const auto beat = kiv::TempoAnalysis::analyze(samples, reader.rate(), std::nullopt, request.fileDuration);
        const auto tempo = std::optional(kiv::TempoAnalysis::resultOf(beat, reader.offset()));
        return kiv::ChordAnalysis::analyze(request.path, tempo, std::nullopt, request.from, request.to,
                                           kiv::ChordAnalysis::chordModel(), request.chordOptions);
    });
}
BENCHMARK(WholeAnalysisInSeriesOfThreeMinuteCaf)->Arg(0)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
