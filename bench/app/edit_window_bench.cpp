// 100 renames in a row over a library of 10,000 clips with the main window shown (offscreen, software
// renderer), each followed by its debounced save (the clock is virtual, so every save fires). For each
// edit, the main thread's time in three parts, longest of the 100 and their CPU time:
//   `edit_ms`   the rename with everything its notifications do at once (bindings, the list model);
//   `events_ms` the events it left behind, up to the next frame drawn;
//   `save_ms`   the save's main-thread part when its wait runs out.
#include "app/app_model.h"
#include "library/library_store.h"
#include "platform/core/clock.h"
#include "support/large_library.h"
#include "support/main_window_engine.h"
#include "support/model_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

using namespace kiv;
using namespace std::chrono_literals;

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest wall time and the most CPU time of one part over many runs of it.
struct Part {
    double wallMs = 0;
    double cpuMs = 0;
    template <typename Work>
    void measure(Work&& work) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        work();
        wallMs = std::max(wallMs, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpuMs = std::max(cpuMs, threadCpuMs() - cpu);
    }
};

void BM_EditsWithTheWindowShown(benchmark::State& state) {
    bench::registerAppModelSingleton();
    ManualClock clock;
    bench::ModelHome home{clock};
    const std::vector<Recording> clips = bench::makeLibrary(10000);
    LibraryStore(libraryFileURL()).save(clips);
    const std::unique_ptr<AppModel> model = AppModel::makeAtLaunch(home.services());
    QThreadPool::globalInstance()->waitForDone(10000);
    bench::MainWindowEngine loaded(*model);
    if (!loaded.window) {
        state.SkipWithError("the main window did not load");
        return;
    }
    loaded.window->show();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(loaded.window->grabWindow().constBits());
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    settle();

    Part edit;
    Part events;
    Part save;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            const QUuid id = model->recordings()[i].id;
            const QString title = QStringLiteral("Edit %1.%2").arg(round).arg(i);
            edit.measure([&] { model->renameRecording(id, title); });
            events.measure(settle);
            save.measure([&] { clock.advance(500ms); });
            settle();
        }
        ++round;
        LibraryStore::queue().sync([] {});
    }
    state.counters["edit_ms"] = edit.wallMs;
    state.counters["edit_cpu_ms"] = edit.cpuMs;
    state.counters["events_ms"] = events.wallMs;
    state.counters["events_cpu_ms"] = events.cpuMs;
    state.counters["save_ms"] = save.wallMs;
    state.counters["save_cpu_ms"] = save.cpuMs;
}
BENCHMARK(BM_EditsWithTheWindowShown)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
