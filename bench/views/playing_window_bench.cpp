// The whole application while a clip plays: the real model plays a one-minute clip on loop into the
// sound server in $PULSE_SERVER, and the main window shows it with the waveform's playhead moving on
// the software renderer. Measures the process's CPU time per second of wall time (and its main
// thread's) with the window visible, then minimised, and counts the frames drawn in each phase; the
// player alone, with no window, is the baseline. Seconds per phase: argv[1] (default 20).
#include "app/app_model.h"
#include "library/library_folders.h"
#include "platform/core/app_paths.h"
#include "support/model_home.h"
#include "test_clip.h"
#include "views/uncut_font.h"
#include "views/views_engine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

using namespace kiv;

const char* modelProperty = "kivAppModel";

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double mainThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void runFor(qint64 ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Phase {
    double cpuPercent = 0;
    double mainPercent = 0;
    double framesPerSecond = 0;
};

Phase measure(QQuickWindow* window, double seconds) {
    int frames = 0;
    QMetaObject::Connection counting;
    if (window) counting = QObject::connect(window, &QQuickWindow::afterRendering, [&] { ++frames; });
    const double before = processSeconds();
    const double mainBefore = mainThreadSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(static_cast<qint64>(seconds * 1000));
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    QObject::disconnect(counting);
    return {100 * (processSeconds() - before) / elapsed, 100 * (mainThreadSeconds() - mainBefore) / elapsed,
            frames / elapsed};
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qunsetenv("KIV_REDUCE_MOTION");
    qputenv("KIV_UNDER_TEST", "1");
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
    model.toggleLoop();
    model.play();
    runFor(2000);
    if (!model.isPlaying()) {
        std::fprintf(stderr, "the clip does not play\n");
        return 1;
    }
    const Phase playerAlone = measure(nullptr, phaseSeconds);

    qmlRegisterSingletonType<AppModel>("Kiv.Views", 1, 0, "AppModel", [](QQmlEngine* engine, QJSEngine*) {
        auto* shared = engine->property(modelProperty).value<QObject*>();
        QQmlEngine::setObjectOwnership(shared, QQmlEngine::CppOwnership);
        return shared;
    });
    QQmlEngine engine;
    ViewsEngine::prepare(engine);
    engine.setProperty(modelProperty, QVariant::fromValue<QObject*>(&model));
    QQmlComponent component(&engine, ViewsEngine::qmlUrl("MainWindow"));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    window->show();
    runFor(2000);
    const Phase visible = measure(window.get(), phaseSeconds);
    window->showMinimized();
    runFor(1000);
    const Phase minimised = measure(window.get(), phaseSeconds);
    const bool stillPlaying = model.isPlaying();

    std::printf("platform %s, %.0f s a phase, a clip playing on loop%s\n", qPrintable(QGuiApplication::platformName()),
                phaseSeconds, stillPlaying ? "" : " (playback stopped!)");
    std::printf("%% of one core      process  main thread  frames/s\n");
    const auto row = [](const char* name, const Phase& p) {
        std::printf("%-18s %7.2f  %11.2f  %8.1f\n", name, p.cpuPercent, p.mainPercent, p.framesPerSecond);
    };
    row("no window", playerAlone);
    row("window visible", visible);
    row("window minimised", minimised);
    model.stopPlayback();
    window.reset();
    return 0;
}
