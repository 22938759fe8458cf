// The application model over a library of 10,000 analysed clips: the launch until the model is ready,
// one keystroke in the search field, and the longest time the main thread is held during 100 edits
// in a row, each followed by its debounced save (the clock is virtual, so every save fires).
#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "app/pasteboard.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "support/large_library.h"
#include "support/model_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

using namespace kiv;
using namespace std::chrono_literals;

struct Environment {
    Environment() { LibraryStore(libraryFileURL()).save(clips); }
    AppServices services() { return home.services(); }

    ManualClock clock;
    bench::ModelHome home{clock};
    std::vector<Recording> clips = bench::makeLibrary(10000);
};

// CPU time of the calling thread: on a loaded machine the wall-clock stall also holds the time the
// thread waited to be scheduled, this only what it did.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Environment& environment() {
    static Environment shared;
    return shared;
}

void BM_MakeAtLaunch(benchmark::State& state) {
    Environment& env = environment();
    for (auto _ : state) {
        auto model = AppModel::makeAtLaunch(env.services());
        benchmark::DoNotOptimize(model->recordings().size());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MakeAtLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Typing the last letter of "groove" and reading the list the view shows (in place, as the list view does).
void BM_SearchKeystroke(benchmark::State& state) {
    Environment& env = environment();
    AppModel model(QList<Recording>(env.clips.begin(), env.clips.end()), std::nullopt, env.services());
    bool full = false;
    for (auto _ : state) {
        model.setQuery(full ? QStringLiteral("groov") : QStringLiteral("groove"));
        full = !full;
        benchmark::DoNotOptimize(model.filteredClips().size());
    }
    state.counters["found"] = static_cast<double>(model.filteredClips().size());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_SearchKeyAndTempo(benchmark::State& state) {
    Environment& env = environment();
    AppModel model(QList<Recording>(env.clips.begin(), env.clips.end()), std::nullopt, env.services());
    bool full = false;
    for (auto _ : state) {
        model.setQuery(full ? QStringLiteral("am 12") : QStringLiteral("am 120"));
        full = !full;
        benchmark::DoNotOptimize(model.filteredClips().size());
    }
}
BENCHMARK(BM_SearchKeyAndTempo)->Unit(benchmark::kMillisecond);

// The model as launch makes it, once launch's work on the pool has ended (as it has by the window's first
// frame). Each iteration: 100 renames, each followed by its save firing on the clock; reports the longest
// single stretch the main thread spent in an edit or in the save's main-thread part, and the most CPU
// time it used in one of them.
void BM_LongestStallDuring100Edits(benchmark::State& state) {
    Environment& env = environment();
    const std::unique_ptr<AppModel> launched = AppModel::makeAtLaunch(env.services());
    QThreadPool::globalInstance()->waitForDone(10000);
    QCoreApplication::processEvents();
    AppModel& model = *launched;
    double longestEdit = 0;
    double longestSave = 0;
    double longestEditCpu = 0;
    double longestSaveCpu = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            QElapsedTimer timer;
            timer.start();
            double cpu = threadCpuMs();
            model.renameRecording(env.clips[static_cast<std::size_t>(i)].id, QStringLiteral("Edit %1").arg(i));
            longestEdit = std::max(longestEdit, timer.nsecsElapsed() / 1e6);
            longestEditCpu = std::max(longestEditCpu, threadCpuMs() - cpu);
            timer.restart();
            cpu = threadCpuMs();
            env.clock.advance(500ms);
            longestSave = std::max(longestSave, timer.nsecsElapsed() / 1e6);
            longestSaveCpu = std::max(longestSaveCpu, threadCpuMs() - cpu);
        }
        LibraryStore::queue().sync([] {});
    }
    state.counters["longest_ms"] = std::max(longestEdit, longestSave);
    state.counters["edit_ms"] = longestEdit;
    state.counters["save_ms"] = longestSave;
    state.counters["edit_cpu_ms"] = longestEditCpu;
    state.counters["save_cpu_ms"] = longestSaveCpu;
}
BENCHMARK(BM_LongestStallDuring100Edits)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
