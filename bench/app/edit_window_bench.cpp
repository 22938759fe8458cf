// 100 renames in a row over a library of 10,000 clips with the main window shown (offscreen, software
// renderer), each followed by its debounced save (the clock is virtual, so every save fires). For each
// edit, the main thread's time in three parts: the longest wall and CPU time, and the median CPU time:
//   `edit_ms`   the rename with everything its notifications do at once (bindings, the list model);
//   `events_ms` the events it left behind, up to the next frame drawn;
//   `save_ms`   the save's main-thread part when its wait runs out.
#include "app/app_model.h"
#include "library/library_store.h"
#include "platform/core/clock.h"
#include "support/large_library.h"
#include "support/main_window_engine.h"
#include "support/model_home.h"
#include "support/run_timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

using namespace kiv;
using namespace std::chrono_literals;

// The wall and CPU times of one part over many runs of it.
struct Part {
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
    template <typename Work>
    void measure(Work&& work) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = bench::threadSeconds() * 1e3;
        work();
        wallMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpuMs.push_back(bench::threadSeconds() * 1e3 - cpu);
    }
    static double longest(const std::vector<double>& ms) { return *std::max_element(ms.begin(), ms.end()); }
    static double median(std::vector<double> ms) {
        std::nth_element(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2), ms.end());
        return ms[ms.size() / 2];
    }
    void report(benchmark::State& state, const std::string& name) const {
        state.counters[name + "_ms"] = longest(wallMs);
        state.counters[name + "_cpu_ms"] = longest(cpuMs);
        state.counters[name + "_median_cpu_ms"] = median(cpuMs);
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
    edit.report(state, "edit");
    events.report(state, "events");
    save.report(state, "save");
}
BENCHMARK(BM_EditsWithTheWindowShown)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
