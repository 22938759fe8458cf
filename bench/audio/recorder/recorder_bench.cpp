// Whole takes against the sound server in $PULSE_SERVER (start one with scripts/lib/pulse-server.sh,
// whose default input kivmic stands in for the microphone). Takes go to a temporary data folder and
// are discarded. KIV_BENCH_TAKE_SECONDS sets the length of the long take (60 s by default);
// KIV_BENCH_MIC names another input for the take with the microphone (kivmic hands over its sine in
// blocks of about two seconds; an input that follows a sink's clock, e.g. module-remap-source on a
// null sink's monitor, delivers the way a microphone does).
#include "audio/capture/process_usage.h"
#include "audio/recorder.h"
#include "library/library_folders.h"
#include "platform/pulse/pulse_connection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;
using bench::ProcessUsage;

QString takePath() {
    return recordingsFolder() + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".caf";
}

// From Record to the first frame written into the take file, as the main thread hears of it.
void RecordToFirstWrittenFrame(benchmark::State& state) {
    PulseConnection::shared().ensureConnected();
    QObject context;
    Recorder recorder(&context);
    for (auto _ : state) {
        bool written = false;
        Recorder::Callbacks callbacks{{}, [&written] { written = true; }, {}};
        const auto begin = Clock::now();
        recorder.start(takePath(), CaptureTarget::allMacAudio(), false, std::nullopt, std::nullopt, nullptr, callbacks);
        while (!written) {
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        recorder.discard();
    }
}
BENCHMARK(RecordToFirstWrittenFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Share of one core this process uses while a take of everything that plays runs, with the
// microphone or without.
void takeCpu(benchmark::State& state, bool withMic) {
    const char* text = std::getenv("KIV_BENCH_TAKE_SECONDS");
    const double seconds = text ? std::atof(text) : 60;
    QObject context;
    Recorder recorder(&context);
    for (auto _ : state) {
        int levels = 0;
        Recorder::Callbacks callbacks{{}, {}, [&levels](double) { ++levels; }};
        const char* mic = std::getenv("KIV_BENCH_MIC");
        const std::optional<QString> micUID = mic ? std::optional<QString>(QString::fromUtf8(mic)) : std::nullopt;
        const auto name =
            recorder.start(takePath(), CaptureTarget::allMacAudio(), withMic, micUID, std::nullopt, nullptr, callbacks);
        if (withMic && !name) state.SkipWithError("no microphone");
        const auto before = ProcessUsage::now();
        const auto begin = Clock::now();
        // The main thread runs its event loop, as the application's does, delivering the take's levels.
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
        const auto after = ProcessUsage::now();
        const auto result = recorder.stop();
        state.counters["cpu_percent_of_a_core"] = 100 * (after.cpuSeconds - before.cpuSeconds) / wall;
        state.counters["wake_ups_per_second"] = static_cast<double>(after.wakeUps - before.wakeUps) / wall;
        state.counters["levels_per_second"] = levels / wall;
        state.counters["take_seconds"] = result ? static_cast<double>(result->frames) / result->sampleRate : 0;
    }
}

void TakeWithMicrophoneCpu(benchmark::State& state) { takeCpu(state, true); }
BENCHMARK(TakeWithMicrophoneCpu)->Iterations(1)->Unit(benchmark::kSecond);

void TakeWithoutMicrophoneCpu(benchmark::State& state) { takeCpu(state, false); }
BENCHMARK(TakeWithoutMicrophoneCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
