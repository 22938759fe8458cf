// The whole analysis of a 3-minute 48 kHz stereo CAF (scan, region read, tempo, chords and key, note
// activity) with the note windows on every core and on one thread, and the live key of 30 s of audio.
#include "analysis/analyzer.h"
#include "analysis/chord_analysis.h"
#include "analysis/mono_region_reader.h"
#include "analysis/note_activity.h"
#include "analysis/tempo_analysis.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <random>
#include <thread>

namespace {

// Drums at 110 BPM under a triad that changes every bar (C, Am, F, G), with a little noise.
std::vector<float> music(double seconds, int rate) {
    // 180 s at 48000 Hz gives 8,640,000 mono samples.
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    // The fixed seed gives the same noise on each run, so results from different runs compare the
    // same audio.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.01f);
    // One beat lasts 60 / 110 = 0.545 s, so a bar of four beats lasts 2.18 s.
    const double period = 60 / 110.0;
    const double chords[4][3] = {{261.63, 329.63, 392.0}, {220.0, 261.63, 329.63}, {174.61, 220.0, 261.63}, {196.0, 246.94, 293.66}};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double sinceBeat = std::fmod(t, period);
        // The bar number picks the triad and wraps after four. At t = 5 s, 5 / 2.18 = 2.29, so
        // index 2 gives the F triad.
        const auto& chord = chords[static_cast<int>(t / (4 * period)) % 4];
        // The drum is a 70 Hz sine whose phase restarts at zero on each beat, so it enters without
        // a jump. It decays quickly: 0.1 s after the beat it is down to about 8 % of its 0.5
        // amplitude.
        double x = 0.5 * std::sin(2 * std::numbers::pi * 70 * sinceBeat) * std::exp(-sinceBeat * 25);
        // Three notes at 0.1 each on top of the drum keep the sum below 0.8 before the noise.
        for (const double hz : chord) x += 0.1 * std::sin(2 * std::numbers::pi * hz * t);
        samples[i] = static_cast<float>(x) + noise(random);
    }
    return samples;
}

// The file lives in the caller's temporary directory, which must outlive each use of the returned
// path.
QString threeMinuteCaf(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    const std::vector<float> mono = music(180, 48000);
    std::vector<float> stereo;
    stereo.reserve(mono.size() * 2);
    for (const float x : mono) stereo.insert(stereo.end(), {x, x});
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // sf_writef_float counts frames, not single values, so the mono length is right although the
    // buffer holds twice as many floats.
    sf_writef_float(file, stereo.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(file);
    return path;
}

// Argument: threads for the note windows, 0 for every core.
void WholeAnalysisOfThreeMinuteCaf(benchmark::State& state) {
    const QTemporaryDir dir;
    const QString path = threeMinuteCaf(dir);
    // Both models are loaded before the loop, so the cost of these calls stays out of the measured
    // time.
    kiv::ChordAnalysis::loadChordModel();
    kiv::NoteActivity::loadModel();
    const int threads = state.range(0) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(0));
    for (auto _ : state) {
        const auto scan = kiv::Analyzer::analyze(path);
        // The silences are fractions of the file: with 0.02 at the start and 0.05 at the end, the
        // steps below work on 0.02 to 0.95.
        const double from = scan.silence.start, to = 1 - scan.silence.end;
        kiv::MonoRegionReader reader(path, 65536, from, to, 120);
        const auto samples = kiv::readAllMono(reader);
        const auto beat = kiv::TempoAnalysis::analyze(samples, reader.rate(), std::nullopt, scan.duration);
        const auto tempo = kiv::TempoAnalysis::resultOf(beat, reader.offset());
        // Without a tempo the chord analysis gets nullopt rather than a result with an empty
        // tempo.
        const auto reading = tempo.tempo ? std::optional(tempo) : std::nullopt;
        benchmark::DoNotOptimize(kiv::ChordAnalysis::analyze(path, reading, false, std::nullopt, false, from, to));
        // The note activity works on its own read of the same region, so this second pass over the
        // file is part of the measured time.
        const auto region = kiv::ChordAnalysis::readRegion(path, kiv::ChordAnalysis::regionChunkFrames, from, to);
        benchmark::DoNotOptimize(kiv::NoteActivity::compute(region.samples, {threads}));
    }
    // Reports the resolved number of threads, so the run with argument 0 shows the core count.
    state.counters["threads"] = threads;
}
// Wall time is used because the main thread's CPU time would leave out work done on other threads.
BENCHMARK(WholeAnalysisOfThreeMinuteCaf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void ChordsAndKeyOfThreeMinuteCaf(benchmark::State& state) {
    const QTemporaryDir dir;
    const QString path = threeMinuteCaf(dir);
    kiv::ChordAnalysis::loadChordModel();
    // No tempo is passed and the region is the whole file, 0 to 1, so neither the scan nor the
    // tempo step is needed first.
    for (auto _ : state) benchmark::DoNotOptimize(kiv::ChordAnalysis::analyze(path, std::nullopt, false, std::nullopt, false, 0, 1));
}
BENCHMARK(ChordsAndKeyOfThreeMinuteCaf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void LiveKeyOf30Seconds(benchmark::State& state) {
    // The samples stay in memory, so no file reading is measured.
    const std::vector<float> samples = music(30, 48000);
    kiv::ChordAnalysis::loadChordModel();
    for (auto _ : state) benchmark::DoNotOptimize(kiv::ChordAnalysis::liveKey(samples, 48000));
}
BENCHMARK(LiveKeyOf30Seconds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
