// The note model on this machine: one window (one thread), and the note activity of three minutes of
// audio on one thread and on every core. The TensorFlow.js reference is timed by
// tools/ml-reference/make-reference.js --time N on the same machine.
//
//   kiv_bench_ml                                   all benchmarks
//   /usr/bin/time -v kiv_bench_ml --benchmark_filter=ThreeMinutes/1   memory high-water mark
#include "analysis/note_activity.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>

namespace kiv {
namespace {

// Multiply-adds of the convolutions on the way to "Identity_1": the constant-Q filters (18 x 172
// positions x 256 taps x 36 bins), the halving low-pass filters (about 11.2 M), and the note layers
// (3 x 39 x 8 x 8 over 172 x 264, 5 x 5 x 8 over 172 x 264, 7 x 7 x 32 and 7 x 3 x 32 over 172 x 88).
constexpr double noteMultiplyAdds = 18.0 * 172 * 256 * 36 + 11.2e6 + 172.0 * 264 * (3 * 39 * 8 * 8 + 5 * 5 * 8) +
                                    172.0 * 88 * (7 * 7 * 32 + 7 * 3 * 32);

std::vector<float> music(std::size_t samples) {
    std::vector<float> out(samples);
    const double notes[] = {130.81, 164.81, 196.0, 261.63, 329.63, 392.0};
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = double(i) / 22050.0;
        double v = 0;
        for (const double hz : notes) v += std::sin(2 * M_PI * hz * t * (1 + 0.05 * std::floor(t / 2)));
        out[i] = float(0.1 * v);
    }
    return out;
}

void NoteModelWindow(benchmark::State& state) {
    const auto model = NoteActivity::loadModel();
    ml::MultiArray input({1, NoteActivity::windowLength, 1}, ml::MultiArrayDataType::float32);
    const std::vector<float> samples = music(NoteActivity::windowLength);
    std::copy(samples.begin(), samples.end(), input.float32Data());
    const ml::FeatureProvider provider({{QString(NoteActivity::inputName), ml::FeatureValue(input)}});
    const ml::PredictionOptions options{QStringList{NoteActivity::outputName}};
    for (auto _ : state) benchmark::DoNotOptimize(model->prediction(provider, options));
    state.counters["GFLOP/s"] = benchmark::Counter(2 * noteMultiplyAdds * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(NoteModelWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void ThreeMinutes(benchmark::State& state) {
    NoteActivity::loadModel();
    const std::vector<float> samples = music(180 * 22050);
    const int threads = state.range(0) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(NoteActivity::compute(samples, {threads}));
    state.counters["threads"] = threads;
}
BENCHMARK(ThreeMinutes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kiv

BENCHMARK_MAIN();
