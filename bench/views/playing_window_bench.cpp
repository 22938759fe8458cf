// The whole application while a clip plays: the real model plays a one-minute clip on loop into the
// sound server in $PULSE_SERVER, and the main window shows it with the waveform's playhead moving on
// the software renderer. Measures the process's CPU time per second of wall time (and its main
// thread's) with the window visible, then minimised, and counts the frames drawn in each phase; the
// player alone, with no window, is the baseline. Seconds per phase: argv[1] (default 20).
#include "app/app_model.h"
#include "library/library_folders.h"
#include "platform/core/app_paths.h"
#include "support/main_window_engine.h"
#include "support/model_home.h"
#include "support/run_timing.h"
#include "support/test_clip.h"
#include "support/window_phase.h"
#include "views/theme/uncut_font.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

using namespace kiv;
using bench::runFor;
using Phase = bench::WindowPhase;

}  // namespace

int main(int argc, char** argv) {
    bench::prepareWindowBenchmark();
    QGuiApplication application(argc, argv);
    const double phaseSeconds = argc > 1 ? std::atof(argv[1]) : 20;
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "no sound server: set PULSE_SERVER\n");
        return 1;
    }
    UncutFont::registerFaces(AppPaths::resourcesFolder() + "/Fonts");

    bench::ModelHome home(Clock::system());
    constexpr double rate = 48000;
    constexpr std::int64_t frames = 60 * 48000;
    Recording clip = test::clipRecord(QStringLiteral("tone.wav"), frames, rate);
    clip.id = QUuid::createUuid();
    clip.title = QStringLiteral("Tone");
    clip.bpm = 120;
    clip.tempo = 120.0;
    test::writeClipFile(recordingsFolder() + QStringLiteral("/tone.wav"), rate, 2, frames, [](std::int64_t frame, int) {
        return 0.4f * static_cast<float>(std::sin(frame * 0.05)) * static_cast<float>(0.5 + 0.5 * std::sin(frame * 1e-4));
    });
    AppModel model({clip}, std::nullopt, home.services());
    model.select(clip.id);
    model.playback().toggleLoop();
    model.playback().play();
    runFor(2000);
    if (!model.playback().isPlaying()) {
        std::fprintf(stderr, "the clip does not play\n");
        return 1;
    }
    const Phase playerAlone = bench::measurePhase(nullptr, phaseSeconds);

    bench::registerAppModelSingleton();
    bench::MainWindowEngine shown(model);
    std::unique_ptr<QQuickWindow>& window = shown.window;
    if (!window) return 1;
    window->show();
    runFor(2000);
    const Phase visible = bench::measurePhase(window.get(), phaseSeconds);
    window->showMinimized();
    runFor(1000);
    const Phase minimised = bench::measurePhase(window.get(), phaseSeconds);
    const bool stillPlaying = model.playback().isPlaying();

    std::printf("platform %s, %.0f s a phase, a clip playing on loop%s\n", qPrintable(QGuiApplication::platformName()),
                phaseSeconds, stillPlaying ? "" : " (playback stopped!)");
    bench::printPhaseHeading();
    bench::printPhase("no window", playerAlone);
    bench::printPhase("window visible", visible);
    bench::printPhase("window minimised", minimised);
    model.playback().stop();
    window.reset();
    return 0;
}
