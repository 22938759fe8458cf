// The clip player against the sound server in $PULSE_SERVER (start one with scripts/lib/pulse-server.sh;
// its default sink kivtest is the output, its monitor tells when a sound was heard).
// KIV_BENCH_PLAYER_SECONDS sets the length of the CPU measurement (20 s by default).
#include "audio/clip_player.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_scheduled_player.h"
#include "support/monitor_capture.h"
#include "support/test_clip.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace kiv {
namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times any thread of the process went to sleep waiting: each is a wake-up later.
long waits() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// Runs the event loop for `time`, as the application's main thread does between events.
void runEventLoop(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

std::string serverAddress() {
    const char* server = std::getenv("PULSE_SERVER");
    return server ? server : "";
}

struct Setup {
    QTemporaryDir dir;
    PulseConnection connection{PulseConnection::Options{serverAddress()}};
    Recording clip;

    Setup() {
        // A steady tone: the first sample above the threshold is the fade-in's start.
        test::writeClipFile(dir.filePath("tone.wav"), 48000, 2, 48000 * 4,
                            [](std::int64_t frame, int) { return 0.5f * static_cast<float>(std::sin(frame * 0.05)) + 0.3f; });
        clip = test::clipRecord("tone.wav", 48000 * 4, 48000);
    }
    std::unique_ptr<ClipPlayer> player() {
        return std::make_unique<ClipPlayer>([this] { return std::make_unique<PulseScheduledPlayer>(connection); },
                                            dir.path());
    }
};

// From play to the moment the sink plays the clip's first frame, on a player that has played before
// (its stream is connected and idle), the way a second click on a clip finds it.
void PlayToFirstSound(benchmark::State& state) {
    Setup setup;
    auto player = setup.player();
    test::MonitorCapture capture(serverAddress(), "kivtest.monitor");
    if (!capture.ok()) {
        state.SkipWithError("no sound server");
        return;
    }
    // A sink that has played nothing yet may hold the first sound back: play until it is heard.
    const auto heardAnything = [&] { return capture.firstSoundFrom(0).has_value(); };
    const auto warmUntil = Steady::now() + 8s;
    while (!heardAnything() && Steady::now() < warmUntil) {
        player->play(setup.clip, 0, 0.2, false);
        runEventLoop(500ms);
    }
    for (auto _ : state) {
        player->stop();
        runEventLoop(300ms);
        const auto from = capture.frames();
        const auto playAt = Steady::now();
        player->play(setup.clip, 0, 0.3, false);
        std::optional<std::int64_t> first;
        const auto deadline = Steady::now() + 3s;
        while (!first && Steady::now() < deadline) {
            runEventLoop(10ms);
            first = capture.firstSoundFrom(from);
        }
        runEventLoop(50ms);
        const auto heardAt = first ? capture.timeOf(*first) : std::nullopt;
        if (!heardAt) {
            state.SkipWithError(first ? "the capture has no timing for the first sound" : "the clip was not heard");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*heardAt - playAt).count());
    }
}
BENCHMARK(PlayToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Share of one core this process uses while a clip loops, the main thread running its event loop.
void PlayingCpu(benchmark::State& state) {
    const char* text = std::getenv("KIV_BENCH_PLAYER_SECONDS");
    const auto seconds = std::chrono::milliseconds(std::lround((text ? std::atof(text) : 20.0) * 1000));
    Setup setup;
    auto player = setup.player();
    for (auto _ : state) {
        player->play(setup.clip, 0, std::nullopt, true);
        runEventLoop(500ms);
        const double cpuBefore = cpuSeconds();
        const long waitsBefore = waits();
        const auto begin = Steady::now();
        runEventLoop(seconds);
        const double wall = std::chrono::duration<double>(Steady::now() - begin).count();
        const double cpu = cpuSeconds() - cpuBefore;
        const long waited = waits() - waitsBefore;
        const bool playing = player->isPlaying();
        player->stop();
        if (!playing) {
            state.SkipWithError("the loop stopped");
            return;
        }
        state.counters["cpu_percent_of_a_core"] = 100 * cpu / wall;
        state.counters["wakeups_per_second"] = static_cast<double>(waited) / wall;
    }
}
BENCHMARK(PlayingCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kiv
