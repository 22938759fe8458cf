// The whole application while a take runs: the real model records what another program plays, and
// the main window shows the recording screen, animating on the software renderer. Measures the
// process's CPU time per second of wall time with the window visible, then with it minimised (the
// screen's timelines stop), counts the frames drawn in each phase and works out what a visible frame
// costs the main thread. While the window shows, the pointer rests over the recording screen as a
// person's would, having glided in from the left: Qt then re-checks hover under it at every frame.
// Seconds per phase: argv[1] (default 20). Needs a sound server (PULSE_SERVER) and the tests' tone
// player.
#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "app/pasteboard.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "platform/core/app_paths.h"
#include "platform/core/user_defaults.h"
#include "support/bench_tone.h"
#include "support/main_window_engine.h"
#include "support/model_home.h"
#include "support/quiet_services.h"
#include "support/run_timing.h"
#include "support/window_phase.h"
#include "views/theme/uncut_font.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

using namespace kiv;
using bench::runFor;
using bench::runUntil;
using Phase = bench::WindowPhase;

// Counts the pointer moves the window itself receives, to show the pointer did reach it.
class MoveCounter : public QObject {
public:
    int moves = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) ++moves;
        return false;
    }
};

// The pointer enters at the left edge and glides, a step a frame, to rest at `to`.
void glidePointer(QQuickWindow& window, QPoint to) {
    constexpr int steps = 40;
    const QPoint from(0, to.y() / 2);
    for (int i = 0; i <= steps; ++i) {
        QTest::mouseMove(&window, from + (to - from) * i / steps);
        runFor(16);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::prepareWindowBenchmark();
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

    bench::registerAppModelSingleton();
    model.take().startRecording(false, UsageHow::window);
    if (!runUntil([&] { return model.take().current() && model.take().current()->audioStarted; }, 20000)) {
        std::fprintf(stderr, "no audio\n");
        return 1;
    }
    runFor(2000);
    // The engine alone: the same take with no window at all.
    const Phase engineAlone = bench::measurePhase(nullptr, phaseSeconds);

    bench::MainWindowEngine shown(model);
    std::unique_ptr<QQuickWindow>& window = shown.window;
    if (!window) return 1;
    window->show();
    runFor(1000);
    MoveCounter moves;
    window->installEventFilter(&moves);
    // Over the live strip, which takes no hover itself: the check walks all it can.
    glidePointer(*window, QPoint(window->width() * 2 / 3, 380));
    runFor(1000);
    const Phase visible = bench::measurePhase(window.get(), phaseSeconds);
    window->showMinimized();
    runFor(1000);
    QObject* chrome = window->findChild<QObject*>("windowChrome");
    const bool seenAsHidden = chrome && !chrome->property("windowVisible").toBool();
    const Phase minimised = bench::measurePhase(window.get(), phaseSeconds);
    window->showNormal();
    runFor(1000);
    const Phase shownAgain = bench::measurePhase(window.get(), phaseSeconds / 2);

    std::printf("platform %s, %.0f s a phase, take running\n", qPrintable(QGuiApplication::platformName()), phaseSeconds);
    std::printf("pointer moves the window received: %d\n", moves.moves);
    bench::printPhaseHeading();
    bench::printPhase("no window", engineAlone);
    bench::printPhase("window visible", visible);
    bench::printPhase(seenAsHidden ? "window minimised" : "minimised (seen!)", minimised);
    bench::printPhase("shown again", shownAgain);
    // What one frame costs the main thread, the model's own share (the no-window row) taken out.
    if (visible.framesPerSecond > 0)
        std::printf("main thread a frame, window visible: %.3f ms\n",
                    10 * (visible.mainPercent - engineAlone.mainPercent) / visible.framesPerSecond);

    model.take().discardTake(false);
    runUntil([&] { return !model.take().current(); }, 5000);
    window.reset();
    tone.closeWriteChannel();
    tone.waitForFinished(5000);
    return 0;
}
