// The whole application while a take runs: the real model records what another program plays, and
// the main window shows the recording screen, animating on the software renderer. Measures the
// process's CPU time per second of wall time with the window visible, then with it minimised (the
// screen's timelines stop), and counts the frames drawn in each phase. Seconds per phase: argv[1]
// (default 20). Needs a sound server (PULSE_SERVER) and the tests' tone player.
#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "app/pasteboard.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "platform/core/app_paths.h"
#include "platform/core/user_defaults.h"
#include "support/bench_tone.h"
#include "support/model_home.h"
#include "support/quiet_services.h"
#include "views/uncut_font.h"
#include "views/views_engine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <functional>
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

bool runUntil(const std::function<bool()>& done, qint64 limitMs) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

void runFor(qint64 ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double mainThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Per cent of one core: the whole process, and its main thread (the model, QML and, with the
// software renderer, the drawing); the rest is the capture and the live analysis on their threads.
struct Phase {
    double cpuPercent = 0;
    double mainPercent = 0;
    double framesPerSecond = 0;
};

// CPU time of the whole process over `seconds` of running the event loop.
Phase measureProcess(double seconds) {
    const double before = processSeconds();
    const double mainBefore = mainThreadSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(static_cast<qint64>(seconds * 1000));
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    return {100 * (processSeconds() - before) / elapsed, 100 * (mainThreadSeconds() - mainBefore) / elapsed, 0};
}

// CPU time of the whole process and frames drawn over `seconds` of running the event loop.
Phase measure(QQuickWindow& window, double seconds) {
    int frames = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&window, &QQuickWindow::afterRendering, [&] { ++frames; });
    Phase phase = measureProcess(seconds);
    QObject::disconnect(counting);
    phase.framesPerSecond = frames / seconds;
    return phase;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qunsetenv("KIV_REDUCE_MOTION");
    qputenv("KIV_UNDER_TEST", "1");
    QGuiApplication application(argc, argv);
    const double phaseSeconds = argc > 1 ? std::atof(argv[1]) : 20;
    UncutFont::registerFaces(AppPaths::resourcesFolder() + "/Fonts");

    bench::ModelHome home(Clock::system());

    QProcess tone;
    if (!bench::startBenchTone(tone)) {
        std::fprintf(stderr, "the tone player did not start\n");
        return 1;
    }

    const AppServices services = home.services();
    AppModel model({}, LibraryStore(libraryFileURL()), services);

    qmlRegisterSingletonType<AppModel>("Kiv.Views", 1, 0, "AppModel", [](QQmlEngine* engine, QJSEngine*) {
        auto* shared = engine->property(modelProperty).value<QObject*>();
        QQmlEngine::setObjectOwnership(shared, QQmlEngine::CppOwnership);
        return shared;
    });
    model.startRecording(false, UsageHow::window);
    if (!runUntil([&] { return model.take() && model.take()->audioStarted; }, 20000)) {
        std::fprintf(stderr, "no audio\n");
        return 1;
    }
    runFor(2000);
    // The engine alone: the same take with no window at all.
    const Phase engineAlone = measureProcess(phaseSeconds);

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
    const Phase visible = measure(*window, phaseSeconds);
    window->showMinimized();
    runFor(1000);
    QObject* chrome = window->findChild<QObject*>("windowChrome");
    const bool seenAsHidden = chrome && !chrome->property("windowVisible").toBool();
    const Phase minimised = measure(*window, phaseSeconds);
    window->showNormal();
    runFor(1000);
    const Phase shownAgain = measure(*window, phaseSeconds / 2);

    std::printf("platform %s, %.0f s a phase, take running\n", qPrintable(QGuiApplication::platformName()), phaseSeconds);
    std::printf("%% of one core      process  main thread  frames/s\n");
    const auto row = [](const char* name, const Phase& p) {
        std::printf("%-18s %7.2f  %11.2f  %8.1f\n", name, p.cpuPercent, p.mainPercent, p.framesPerSecond);
    };
    row("no window", engineAlone);
    row("window visible", visible);
    row(seenAsHidden ? "window minimised" : "minimised (seen!)", minimised);
    row("shown again", shownAgain);

    model.discardTake(false);
    runUntil([&] { return !model.take(); }, 5000);
    window.reset();
    tone.closeWriteChannel();
    tone.waitForFinished(5000);
    return 0;
}
