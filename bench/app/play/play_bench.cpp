// The model's trim drag and Space key. DragHandleStep: one move of the out handle of a 10-minute clip
// (snapping to its beat grid, stopping playback), on the default axis and zoomed in; SpaceToFirstSound:
// from the Space key to the moment the sink of the sound server in $PULSE_SERVER plays the clip's first
// sound (start one with scripts/lib/pulse-server.sh; its default sink kivtest is the output).
// FirstSpaceAfterLaunch: the same, for the first Space of a model made as at launch in a process that
// has played nothing yet, and then for a later Space of that model; run it alone in its own process.
#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "app/pasteboard.h"
#include "audio/clip_player.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "support/model_home.h"
#include "support/monitor_capture.h"
#include "support/test_clip.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

using namespace kiv;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

using Environment = bench::ModelHome;

Recording tenMinuteClip() {
    Recording clip;
    clip.id = QUuid::createUuid();
    clip.title = QStringLiteral("Long");
    clip.duration = 600;
    clip.bpm = 120;
    clip.tempo = 120.0;
    clip.firstBeat = 0.1;
    clip.barPhase = 0;
    clip.masterFile = clip.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    return clip;
}

void DragHandleStep(benchmark::State& state) {
    ManualClock clock;
    Environment env(clock);
    AppModel model({tenMinuteClip()}, LibraryStore(libraryFileURL()), env.services());
    std::optional<WaveAxis> axis;
    if (state.range(0) > 1) {
        // Zoomed to the narrowest window: a beat per tick, about 1,200 ticks on the whole clip.
        WaveAxis zoomed;
        zoomed.geometry.count = 133;
        zoomed.scale = static_cast<double>(state.range(0));
        axis = zoomed;
    }
    double x = 0.5;
    for (auto _ : state) {
        x = x > 0.9 ? 0.5 : x + 0.0007;
        model.edits().dragHandle(TrimRules::Handle::end, false, axis, x);
    }
    state.counters["on_a_beat"] = model.edits().highlightedBeat() ? 1 : 0;
    model.edits().endDrag();
}
BENCHMARK(DragHandleStep)->Arg(1)->Arg(900)->Unit(benchmark::kMicrosecond);

// Runs the event loop for `time`, as the application's main thread does between events.
void runEventLoop(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// From a Space press to the first sound of the clip at the sink's monitor, in seconds.
std::optional<double> spaceToSound(AppModel& model, test::MonitorCapture& capture) {
    const auto from = capture.frames();
    const auto pressed = Steady::now();
    model.playback().handleSpaceKey(Clock::system().now());
    std::optional<std::int64_t> first;
    const auto deadline = Steady::now() + 4s;
    while (!first && Steady::now() < deadline) {
        runEventLoop(5ms);
        first = capture.firstSoundFrom(from);
    }
    runEventLoop(50ms);
    const auto heardAt = first ? capture.timeOf(*first) : std::nullopt;
    if (!heardAt) return std::nullopt;
    return std::chrono::duration<double>(*heardAt - pressed).count();
}

void SpaceToFirstSound(benchmark::State& state) {
    const char* server = std::getenv("PULSE_SERVER");
    test::MonitorCapture capture(server ? server : "", "kivtest.monitor");
    if (!capture.ok()) {
        state.SkipWithError("no sound server");
        return;
    }
    Environment env(Clock::system());
    Recording clip = test::clipRecord(QStringLiteral("tone.wav"), 48000 * 4, 48000);
    clip.id = QUuid::createUuid();
    test::writeClipFile(recordingsFolder() + QStringLiteral("/tone.wav"), 48000, 2, 48000 * 4,
                        [](std::int64_t frame, int) { return 0.5f * static_cast<float>(std::sin(frame * 0.05)) + 0.3f; });
    AppModel model({clip}, std::nullopt, env.services());
    const auto heardAnything = [&] { return capture.firstSoundFrom(0).has_value(); };
    // A sink that has played nothing yet may hold the first sound back: play until it is heard.
    const auto warmUntil = Steady::now() + 8s;
    while (!heardAnything() && Steady::now() < warmUntil) {
        model.playback().play();
        runEventLoop(500ms);
        model.playback().stop();
    }
    for (auto _ : state) {
        model.playback().stop();
        runEventLoop(300ms);
        const auto seconds = spaceToSound(model, capture);
        if (!seconds) {
            state.SkipWithError("the clip was not heard");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(SpaceToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);


// The sink plays something of another program's until the capture hears it, then falls silent again:
// a sink that has played nothing yet may hold the first sound back, which is not the player's doing.
bool warmTheSinkFromOutside(test::MonitorCapture& capture, const QString& folder) {
    const QString blip = folder + QStringLiteral("/blip.wav");
    test::writeClipFile(blip, 48000, 2, 48000 / 5, [](std::int64_t frame, int) {
        return 0.3f * static_cast<float>(std::sin(frame * 0.05));
    });
    const auto until = Steady::now() + 8s;
    while (!capture.firstSoundFrom(0) && Steady::now() < until) {
        QProcess play;
        play.start(QStringLiteral("paplay"), {blip});
        play.waitForFinished(3000);
        runEventLoop(100ms);
    }
    runEventLoop(500ms);
    return capture.firstSoundFrom(0).has_value();
}

void FirstSpaceAfterLaunch(benchmark::State& state) {
    const char* server = std::getenv("PULSE_SERVER");
    test::MonitorCapture capture(server ? server : "", "kivtest.monitor");
    if (!capture.ok()) {
        state.SkipWithError("no sound server");
        return;
    }
    Environment env(Clock::system());
    if (!warmTheSinkFromOutside(capture, env.home.path())) {
        state.SkipWithError("the sink played nothing");
        return;
    }
    Recording clip = test::clipRecord(QStringLiteral("tone.wav"), 48000 * 4, 48000);
    clip.id = QUuid::createUuid();
    test::writeClipFile(recordingsFolder() + QStringLiteral("/tone.wav"), 48000, 2, 48000 * 4,
                        [](std::int64_t frame, int) { return 0.5f * static_cast<float>(std::sin(frame * 0.05)) + 0.3f; });
    double first = 0, later = 0;
    for (auto _ : state) {
        // As at launch: the model is made, the window comes up, and a moment later Space is pressed.
        AppModel model({clip}, std::nullopt, env.services());
        runEventLoop(500ms);
        const auto firstTime = spaceToSound(model, capture);
        model.playback().stop();
        runEventLoop(500ms);
        const auto laterTime = spaceToSound(model, capture);
        model.playback().stop();
        runEventLoop(300ms);
        if (!firstTime || !laterTime) {
            state.SkipWithError("the clip was not heard");
            return;
        }
        first = *firstTime;
        later = *laterTime;
        state.SetIterationTime(first);
    }
    state.counters["first_ms"] = first * 1000;
    state.counters["later_ms"] = later * 1000;
}
BENCHMARK(FirstSpaceAfterLaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
