// The popups of the main window over a library of 10,000 clips, offscreen on the software renderer:
// the time from the click that opens each popup to its first rendered frame, and the whole
// application's processor time while the source popup's meters move.
#include "app/app_model.h"
#include "platform/core/clock.h"
#include "support/main_window_library.h"
#include "views/windows/views_engine.h"
#include "views/windows/window_environment.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QEventLoop>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

using namespace kiv;

using bench::MainWindowLibrary;

// The main window with the share and export buttons' places set, as the player pane sets them.
struct Window : bench::MainWindowOf {
    explicit Window(AppModel& model)
        : MainWindowOf(model, [](QQuickWindow& window) {
              window.setProperty("shareAnchor", QRectF(880, 660, 100, 48));
              window.setProperty("exportAnchor", QRectF(1000, 660, 120, 48));
          }) {}
};

// The library's model with its newest clip selected.
std::unique_ptr<AppModel> selectedModel() {
    auto model = MainWindowLibrary::shared().model();
    model->select(model->recordings().front().id);
    return model;
}

// `bare`: the share popup without a button to hang from, so only the scrim and the window's own
// bindings answer; what the others cost beyond it is their card's.
enum Opened { source, share, exports, clip, row, bare };

// From the click (or the model call a click makes) to the first frame with the popup in it.
void BM_OpenPopupToFirstFrame(benchmark::State& state) {
    auto model = selectedModel();
    Window window(*model);
    model->inputs().setSourceApps({{"org.one", "One", true}, {"org.two", "Two", true}, {"org.three", "Three", false}});
    const auto opened = static_cast<Opened>(state.range(0));
    if (opened == bare) window.window->setProperty("shareAnchor", QRectF());
    QQuickItem* sourceButton = window.item("sourceButton");
    double building = 0;
    QElapsedTimer split;
    for (auto _ : state) {
        split.start();
        switch (opened) {
        case source:
            if (sourceButton)
                QTest::mouseClick(window.window.get(), Qt::LeftButton, {},
                                  sourceButton->mapToScene(QPointF(sourceButton->width() / 2, sourceButton->height() / 2)).toPoint());
            else model->popups().togglePopup(kiv::Popup::Source);
            break;
        case share:
        case bare: model->popups().togglePopup(kiv::Popup::Share); break;
        case exports: model->popups().togglePopup(kiv::Popup::Export); break;
        case clip: model->popups().openClipMenu({700, 400}); break;
        case row: model->popups().openRowMenu(model->recordings().front().id, {120, 300}); break;
        }
        QCoreApplication::processEvents();
        building += split.nsecsElapsed() / 1e6;
        window.frame();
        state.PauseTiming();
        if (model->popups().popupWord().isEmpty()) state.SkipWithError("the popup did not open");
        model->popups().closePopup();
        window.frame();
        state.ResumeTiming();
    }
    // The part of each opening spent before drawing: the click, the model and making the popup's items.
    state.counters["building_ms"] = benchmark::Counter(building, benchmark::Counter::kAvgIterations);
}

// Five seconds of the event loop with the source popup open over two playing applications (argument
// 1), or with no popup (argument 0, the idle window to compare with): the process's processor time
// as a share of one core, the frames drawn and how often the meters moved.
void BM_SourcePopupMetersLoad(benchmark::State& state) {
    auto model = selectedModel();
    Window window(*model);
    WindowEnvironment::of(window.window.get())->setReduceMotion(false);
    model->inputs().setSourceApps({{"org.one", "One", true}, {"org.two", "Two", true}, {"org.three", "Three", false}});
    if (state.range(0) == 1) model->popups().setPopup(AppModel::Popup::Source);
    window.frame();
    int frames = 0;
    QObject::connect(window.window.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    QQuickItem* bar = window.item("levelBar0");
    int barChanges = 0;
    if (bar) QObject::connect(bar, &QQuickItem::heightChanged, [&] { ++barChanges; });
    double cpuShare = 0;
    double seconds = 0;
    for (auto _ : state) {
        timespec cpuStart{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        timespec cpuEnd{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
        seconds = wall.elapsed() / 1000.0;
        cpuShare = ((cpuEnd.tv_sec - cpuStart.tv_sec) + (cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9) / seconds;
    }
    state.counters["cpu_percent_of_one_core"] = cpuShare * 100;
    state.counters["frames_per_second"] = frames / seconds;
    state.counters["meter_updates_per_second"] = barChanges / seconds;
}

BENCHMARK(BM_OpenPopupToFirstFrame)->Arg(source)->Arg(share)->Arg(exports)->Arg(clip)->Arg(row)->Arg(bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourcePopupMetersLoad)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
