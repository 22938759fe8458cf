// Capture of what the computer plays, against the sound server in $PULSE_SERVER (start one with
// scripts/lib/pulse-server.sh). Another program should play meanwhile for a realistic load, e.g.
//   sox -n -r 48000 -c 2 /tmp/tone.wav synth 90 sine 440 && paplay /tmp/tone.wav &
// KIV_BENCH_CAPTURE_SECONDS sets the length of the long capture (60 s by default).
#include "audio/capture/process_usage.h"
#include "audio/pulse_capture_source.h"
#include "diagnostics/capture_error.h"
#include "platform/pulse/pulse_connection.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;
using bench::ProcessUsage;

// From start to the first frame handed to the callback, on a connected (warm) server.
void StartToFirstFrame(benchmark::State& state) {
    PulseConnection::shared().ensureConnected();
    for (auto _ : state) {
        std::atomic<bool> arrived{false};
        PulseCaptureSource source(CaptureLog(), PulseCaptureSource::EverythingButSelf{});
        const auto begin = Clock::now();
        source.start([&](std::span<const KIVAudioBuffer>, std::uint32_t) { arrived.store(true); });
        while (!arrived.load()) std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        source.stop();
    }
}
BENCHMARK(StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Share of one core used by this process while a capture runs.
void CaptureCpu(benchmark::State& state) {
    const char* text = std::getenv("KIV_BENCH_CAPTURE_SECONDS");
    const double seconds = text ? std::atof(text) : 60;
    for (auto _ : state) {
        std::atomic<std::uint64_t> frames{0};
        PulseCaptureSource source(CaptureLog(), PulseCaptureSource::EverythingButSelf{});
        source.start([&](std::span<const KIVAudioBuffer>, std::uint32_t count) { frames += count; });
        const auto before = ProcessUsage::now();
        const auto begin = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
        const auto after = ProcessUsage::now();
        source.stop();
        state.counters["cpu_percent_of_a_core"] = 100 * (after.cpuSeconds - before.cpuSeconds) / wall;
        state.counters["wake_ups_per_second"] = static_cast<double>(after.wakeUps - before.wakeUps) / wall;
        state.counters["frames_per_second"] = static_cast<double>(frames.load()) / wall;
    }
}
BENCHMARK(CaptureCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kiv

BENCHMARK_MAIN();
