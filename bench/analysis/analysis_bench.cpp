// The clip analysis of a 3-minute 48 kHz stereo CAF (scan, region read, tempo and beat grid), stage by
// stage, and the semitone spectrum of 10 minutes of 22050 Hz mono audio. The CAF is little-endian
// 32-bit float as the take writer makes it; the big-endian one is libsndfile's default (and an
// imported file's).
#include "analysis/analyzer.h"
#include "analysis/mono_region_reader.h"
#include "analysis/semitone_spectrum.h"
#include "analysis/tempo_analysis.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

// Drum-like hits at 123 BPM over a chord that changes each bar, with a little noise.
std::vector<float> music(double seconds, int rate) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.01f);
    const double period = 60 / 123.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double sinceBeat = std::fmod(t, period);
        const int bar = static_cast<int>(t / (4 * period)) % 4;
        const double root = 220 * std::pow(2.0, (bar * 5 % 12) / 12.0);
        double x = 0.6 * std::sin(2 * std::numbers::pi * 70 * sinceBeat) * std::exp(-sinceBeat * 25);
        x += 0.1 * (std::sin(2 * std::numbers::pi * root * t) + std::sin(2 * std::numbers::pi * root * 1.26 * t));
        samples[i] = static_cast<float>(x) + noise(random);
    }
    return samples;
}

QString threeMinuteCaf(const QTemporaryDir& dir, int endian = SF_ENDIAN_LITTLE) {
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    const std::vector<float> mono = music(180, 48000);
    std::vector<float> stereo;
    stereo.reserve(mono.size() * 2);
    for (const float x : mono) stereo.insert(stereo.end(), {x, x});
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT | endian;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    sf_writef_float(file, stereo.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(file);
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

void SemitoneSpectrumOfTenMinutes(benchmark::State& state) {
    const std::vector<float> samples = music(600, 22050);
    for (auto _ : state) benchmark::DoNotOptimize(kiv::SemitoneSpectrum::compute(samples));
}
BENCHMARK(SemitoneSpectrumOfTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
