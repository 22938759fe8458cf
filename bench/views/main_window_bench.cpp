// The main window over a library of 10,000 clips, offscreen on the software renderer: one whole frame
// with the list docked, the window's first frame once the model is ready, the list's first frame once
// the clips arrive, a page of scrolling, one letter typed into the search, and the slowest frame of a
// resize from 1200 × 760 to 720 × 640 in 50 steps.
#include "app/app_model.h"
#include "platform/core/clock.h"
#include "support/main_window_library.h"
#include "support/run_timing.h"
#include "views/windows/views_engine.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

using namespace kiv;

using bench::MainWindowLibrary;
using Window = bench::MainWindowOf;

void BM_WholeWindowFrame(benchmark::State& state) {
    auto model = MainWindowLibrary::shared().model();
    Window window(*model);
    // A bare update() repaints almost nothing on the software renderer; a change of the root's opacity
    // dirties every node, so each frame draws the whole window as a first frame or an expose would.
    auto* root = window.window->contentItem();
    bool dimmed = false;
    for (auto _ : state) {
        dimmed = !dimmed;
        root->setOpacity(dimmed ? 0.999 : 1.0);
        window.frame();
    }
}

void BM_FirstFrameOnceTheModelIsReady(benchmark::State& state) {
    auto model = MainWindowLibrary::shared().model();
    for (auto _ : state) {
        Window window(*model);
        state.PauseTiming();
        window.window.reset();
        state.ResumeTiming();
    }
}

// The clips arriving and the frame that shows them, apart so that a profiler can count them alone.
[[gnu::noinline]] void clipsArrive(AppModel& model, const QList<Recording>& clips, Window& window) {
    model.setRecordings(clips);
    window.frame();
}

// The list's first frame once the clips arrive in a shown window that has finished making its parts
// (over an empty library until then); what the arrival starts making in the background comes after.
// For 100 and 10,000 clips; `rows_made` counts the rows the list made, which must not grow with the clips.
void BM_ListFirstFrameOnceTheClipsArrive(benchmark::State& state) {
    auto model = MainWindowLibrary::shared().model();
    const QList<Recording> clips = model->recordings().mid(0, state.range(0));
    std::optional<Window> window;
    int rowsMade = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model->setRecordings({});
        window.emplace(*model);
        window->settle();
        state.ResumeTiming();
        clipsArrive(*model, clips, *window);
        state.PauseTiming();
        rowsMade = window->count("number");
        window.reset();
        state.ResumeTiming();
    }
    state.counters["rows_made"] = rowsMade;
}

// One page scrolled and its frame, apart for a profiler as above.
[[gnu::noinline]] void scrollPage(QQuickItem& list, Window& window) {
    const qreal page = list.height();
    const qreal y = list.property("contentY").toReal();
    list.setProperty("contentY", y + page > 400000 ? 0 : y + page);
    window.frame();
}

void BM_ScrollOnePage(benchmark::State& state) {
    auto model = MainWindowLibrary::shared().model();
    Window window(*model);
    QQuickItem* list = window.item("clipList");
    for (auto _ : state) scrollPage(*list, window);
}

// The query set and the list told, then the frame, apart for a profiler as above; returns the
// milliseconds before the frame.
[[gnu::noinline]] double typeOrClear(AppModel& model, Window& window, bool typed) {
    QElapsedTimer timer;
    timer.start();
    model.setQuery(typed ? QStringLiteral("g") : QString());
    const double told = timer.nsecsElapsed() / 1e6;
    window.frame();
    return told;
}

void BM_SearchLetterToRedrawnList(benchmark::State& state) {
    auto model = MainWindowLibrary::shared().model();
    Window window(*model);
    bool typed = false;
    double told = 0;  // the query set and the list told, before the frame
    for (auto _ : state) {
        typed = !typed;
        told += typeOrClear(*model, window, typed);
    }
    state.counters["told_ms"] = told / double(state.iterations());
}

double threadMilliseconds() { return bench::threadSeconds() * 1e3; }

// The main-thread CPU time of each frame the window draws, from the end of its polish (the software
// render loop announces nothing before it) to the end of its drawing: its sync and drawing. Layout,
// polish and the resize's own bindings are not in it; the step figures hold them.
class FrameWatch {
public:
    explicit FrameWatch(QQuickWindow& window) {
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] { start_ = threadMilliseconds(); },
                         Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::afterFrameEnd, &window, [this] {
            if (counting) slowest_ = std::max(slowest_, threadMilliseconds() - start_);
        }, Qt::DirectConnection);
    }
    double slowest() const { return slowest_; }

    bool counting = true;

private:
    double start_ = 0;
    double slowest_ = 0;
};

// One step of the resize, apart so that a profiler can count it alone (callgrind --toggle-collect).
[[gnu::noinline]] void resizeStep(Window& window, int step) {
    window.window->resize(1200 - (480 * step) / 50, 760 - (120 * step) / 50);
    window.frame();
}

// Each iteration resizes in 50 steps, once the window has settled; the slowest step's time is the
// figure that counts. On a busy
// machine a step's wall time includes waiting for a core, so the slowest step's main-thread CPU time
// (the work itself: layout, polish and drawing on the software renderer) is given beside it, and the
// slowest single frame's. On the offscreen platform a step draws two frames: the expose of the new
// size arrives before the resize, so the old layout is drawn once at the new size first.
void BM_ResizeIn50Steps(benchmark::State& state) {
    auto model = MainWindowLibrary::shared().model();
    Window window(*model);
    // A person resizes a window that has finished making its parts; what it still makes in the
    // background right after opening is not the resize's work.
    window.settle();
    double slowest = 0;
    int stepsOver16 = 0;  // steps whose main-thread work took more than 16 ms
    double slowestWork = 0;
    double work = 0;
    int slowestStep = 0;
    int slowestWorkStep = 0;
    FrameWatch frames(*window.window);
    for (auto _ : state) {
        for (int step = 1; step <= 50; ++step) {
            QElapsedTimer timer;
            timer.start();
            const double cpuBefore = threadMilliseconds();
            resizeStep(window, step);
            const double took = timer.nsecsElapsed() / 1e6;
            const double cpu = threadMilliseconds() - cpuBefore;
            if (took > slowest) slowestStep = step;
            if (cpu > slowestWork) slowestWorkStep = step;
            slowest = std::max(slowest, took);
            slowestWork = std::max(slowestWork, cpu);
            if (cpu > 16) ++stepsOver16;
            work += cpu;
        }
        state.PauseTiming();
        frames.counting = false;
        window.window->resize(1200, 760);
        window.frame();
        window.settle();
        frames.counting = true;
        state.ResumeTiming();
    }
    state.counters["slowest_step_ms"] = slowest;
    state.counters["slowest_step"] = slowestStep;
    state.counters["slowest_step_cpu_ms"] = slowestWork;
    state.counters["slowest_cpu_step"] = slowestWorkStep;
    state.counters["slowest_frame_cpu_ms"] = frames.slowest();
    state.counters["mean_step_cpu_ms"] = work / (50.0 * double(state.iterations()));
    state.counters["steps_over_16_cpu_ms"] = benchmark::Counter(stepsOver16, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_WholeWindowFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameOnceTheModelIsReady)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ListFirstFrameOnceTheClipsArrive)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLetterToRedrawnList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeIn50Steps)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
