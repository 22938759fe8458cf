// The note model's constant-Q front end on its own: one octave's filter (36 bins, 256 taps) over the
// positions of one window, at the stride of the top octave and of a low one.
#include "ml/convolution_kernels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace kiv::ml {
namespace {

void SignalFilterOfOneOctave(benchmark::State& state) {
    const std::int64_t positions = 172, k = 256, o = 36, stride = state.range(0);
    std::vector<float> signal(std::size_t((positions - 1) * stride + k)), filter(std::size_t(k * o)), out(std::size_t(positions * o));
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = std::sin(float(i) * 0.01f);
    for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = std::cos(float(i) * 0.3f);
    const auto widest = widestVectors();
    for (auto _ : state) {
        if (widest) filterSignalAcrossPositions(signal.data(), positions, stride, filter.data(), k, o, out.data(), *widest);
        else filterSignalInOrder(signal.data(), positions, stride, filter.data(), k, o, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["GMAC/s"] = benchmark::Counter(double(positions * k * o) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SignalFilterOfOneOctave)->Arg(256)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kiv::ml

BENCHMARK_MAIN();
