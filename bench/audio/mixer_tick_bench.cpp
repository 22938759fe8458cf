#include "audio/capture_ring.h"
#include "audio/mixer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A take file that keeps nothing, so the tick's own work is what is measured.
class DiscardingWriter final : public kiv::TakeFileWriter {
public:
    Written write(const float*, std::int64_t frames) override { return {frames, std::nullopt}; }
    void close() override {}
};

// One 20 ms tick at 48 kHz stereo: 960 system frames, a flowing microphone and the demo song.
void MixerTick(benchmark::State& state) {
    constexpr double rate = 48000;
    auto system = std::make_shared<kiv::CaptureRing>(2, 4, 96000);
    auto mic = std::make_shared<kiv::CaptureRing>(2, 4, 96000);
    double now = 0;
    kiv::Mixer mixer(std::make_unique<DiscardingWriter>(), rate, system, kiv::CaptureLog([](const QString&) {}),
                     [] {}, [](const QString&) {}, [&now] { return now; }, [](float) {});
    mixer.attachMic(mic, [] {}, 0.01);
    std::vector<float> song(2 * 48000 * 600);
    for (std::size_t i = 0; i < song.size(); ++i) song[i] = 0.1f * static_cast<float>(std::sin(i * 0.01));
    mixer.setSong(kiv::SongTrack{std::move(song), rate, [] { return 0.0; }});
    std::vector<float> frames(2 * 960);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = 0.2f * static_cast<float>(std::sin(i * 0.03));
    auto feed = [&] {
        kiv::KIVRingBufferWrite(system->pointer(), frames.data(), 960);
        kiv::KIVRingBufferWrite(mic->pointer(), frames.data(), 960);
        now += 0.02;
    };
    for (int warm = 0; warm < 500; ++warm) {  // 10 s: the microphone flows and has its baseline
        feed();
        mixer.drain();
    }
    const bool empty = state.range(0) == 0;
    for (auto _ : state) {
        if (!empty) feed();
        const auto start = std::chrono::steady_clock::now();
        mixer.drain();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
// Arg 1: a full tick. Arg 0: a tick with nothing waiting, which is the cost of handing the call to the
// mixer's thread and back; the timer's own ticks do not pay it.
BENCHMARK(MixerTick)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
