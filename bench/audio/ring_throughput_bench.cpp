#include "audio/ring_buffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Stereo frames moved from a producer thread to this (consumer) thread through a 2^19-frame ring,
// the size of the program's rings, in blocks of `range(0)` frames.
void RingThroughput(benchmark::State& state) {
    const auto block = static_cast<std::uint32_t>(state.range(0));
    constexpr std::uint64_t framesPerRun = 100'000'000;
    std::int64_t moved = 0;
    for (auto _ : state) {
        auto ring = kiv::KIVRingBufferCreate(524288, 2);
        std::thread producer([&] {
            std::vector<float> frames(2 * block, 0.5f);
            for (std::uint64_t sent = 0; sent < framesPerRun;)
                sent += kiv::KIVRingBufferWrite(ring.get(), frames.data(),
                                                static_cast<std::uint32_t>(std::min<std::uint64_t>(block, framesPerRun - sent)));
        });
        std::vector<float> frames(2 * block);
        for (std::uint64_t received = 0; received < framesPerRun;)
            received += kiv::KIVRingBufferRead(ring.get(), frames.data(), block);
        producer.join();
        benchmark::DoNotOptimize(frames.data());
        moved += framesPerRun;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(moved), benchmark::Counter::kIsRate);
}
BENCHMARK(RingThroughput)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
