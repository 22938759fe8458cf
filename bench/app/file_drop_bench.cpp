// 50 dropped 30-second MP3 files, from the drop until every one is a labelled clip, on the real clock
// (the list's save and the landing hints run as they would). Three settings: the model alone over an
// empty library, and the main window shown (offscreen, software renderer) over an empty library and
// over 10,000 clips. Beside the time, the stall watch gives the longest main-thread busy stretch
// (`stretch_ms`, with the thread's own CPU time in it, `stretch_cpu_ms`, and the time it waited for a
// core, `stretch_wait_ms`), the longest once that wait is taken out (`own_stretch_ms`: our work and
// our waits for disk or locks, what an idle machine would show; its CPU time `own_stretch_cpu_ms`), the stretch with the most CPU time
// (`cpu_stretch_ms`) and the slowest single event, named in the label. `*_at_clip` says how many of the
// dropped files were clips when that stretch ended. Beside it, the clip list's own share of one kept
// file over 10,000 clips, without the window.
#include "app/app_model.h"
#include "library/export/export_cache.h"
#include "library/library_folders.h"
#include "platform/core/app_paths.h"
#include "platform/core/clock.h"
#include "support/large_library.h"
#include "support/main_window_engine.h"
#include "support/model_home.h"
#include "support/sine_file.h"
#include "support/stall_watch.h"
#include "views/models/clip_list_model.h"
#include "views/theme/uncut_font.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

using namespace kiv;
using bench::writeSine;

constexpr int dropped = 50;

bench::StallWatch* stallWatch = nullptr;

struct Environment {
    Environment() {
        bench::registerAppModelSingleton();
        // One 30 s MP3 made by the export writer, copied 50 times.
        Recording source;
        source.id = QUuid::createUuid();
        source.title = QStringLiteral("loop_Am_120bpm");
        source.duration = 30;
        source.masterFile = source.id.toString(QUuid::WithoutBraces).toUpper() + ".caf";
        writeSine(recordingsFolder() + "/" + source.masterFile, 30, 44'100);
        ExportCache cache;
        const QString mp3 = cache.renderNow(source, ExportFormat::mp3);
        for (int i = 1; i <= dropped; ++i) {
            const QString path = drop.filePath(QString("loop_Am_120bpm %1.mp3").arg(i));
            QFile::copy(mp3, path);
            urls.append(QUrl::fromLocalFile(path));
        }
        const std::vector<Recording> made = bench::makeLibrary(10000);
        large = QList<Recording>(made.begin(), made.end());
    }
    static Environment& shared() {
        static Environment environment;
        return environment;
    }

    SystemClock clock;
    bench::ModelHome home{clock};
    QTemporaryDir drop;
    QList<QUrl> urls;
    QList<Recording> large;
};

struct MainWindow {
    explicit MainWindow(AppModel& model) : loaded(model) {
        if (!loaded.window) qFatal("the main window did not load");
        loaded.window->show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(loaded.window->grabWindow().constBits());
    }
    bench::MainWindowEngine loaded;
};

// Runs the event loop from the drop until the import is over and every file is a clip.
void dropAndWait(AppModel& model, const QList<QUrl>& urls, qsizetype expected) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!model.fileImportTask && model.recordings().size() == expected) loop.quit();
    });
    poll.start(5);
    // The drop arrives as an event, as a real one does, so the watch sees it.
    QTimer::singleShot(0, &model, [&] { model.acceptDrop(urls); });
    loop.exec();
}

void BM_FiftyDroppedMp3s(benchmark::State& state) {
    const bool withWindow = state.range(0) != 0;
    const bool withLibrary = state.range(1) != 0;
    Environment& environment = Environment::shared();
    bench::StallWatch::Stretch worst;
    bench::StallWatch::Stretch worstCpu;
    bench::StallWatch::Stretch worstOwn;
    double slowestEventMs = 0;
    std::string slowestEvent;
    for (auto _ : state) {
        state.PauseTiming();
        AppModel model(withLibrary ? environment.large : QList<Recording>{}, std::nullopt, environment.home.services());
        std::unique_ptr<MainWindow> window;
        if (withWindow) window = std::make_unique<MainWindow>(model);
        const qsizetype expected = model.recordings().size() + dropped;
        const qsizetype before = model.recordings().size();
        stallWatch->marker = [&model, before] { return int(model.recordings().size() - before); };
        stallWatch->start();
        state.ResumeTiming();
        dropAndWait(model, environment.urls, expected);
        state.PauseTiming();
        stallWatch->stop();
        stallWatch->marker = {};
        if (stallWatch->longest.wallMs > worst.wallMs) worst = stallWatch->longest;
        if (stallWatch->mostCpu.cpuMs > worstCpu.cpuMs) worstCpu = stallWatch->mostCpu;
        if (stallWatch->longestOwn.ownMs() > worstOwn.ownMs()) worstOwn = stallWatch->longestOwn;
        if (stallWatch->slowestEventMs > slowestEventMs) {
            slowestEventMs = stallWatch->slowestEventMs;
            slowestEvent = stallWatch->slowestEvent;
        }
        window.reset();
        // The analyses still queued are not part of the import.
        model.analysisQueue.clear();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        for (const Recording& clip : model.recordings())
            if (clip.fromFile) QFile::remove(recordingsFolder() + "/" + clip.masterFile);
        state.ResumeTiming();
    }
    state.counters["stretch_ms"] = worst.wallMs;
    state.counters["stretch_cpu_ms"] = worst.cpuMs;
    state.counters["stretch_wait_ms"] = worst.runDelayMs;
    state.counters["own_stretch_ms"] = worstOwn.ownMs();
    state.counters["own_stretch_cpu_ms"] = worstOwn.cpuMs;
    state.counters["own_stretch_at_clip"] = worstOwn.mark;
    state.counters["cpu_stretch_at_clip"] = worstCpu.mark;
    state.counters["cpu_stretch_ms"] = worstCpu.cpuMs;
    state.counters["slowest_event_ms"] = slowestEventMs;
    state.SetLabel(std::string(withWindow ? "window" : "model") + (withLibrary ? ", 10000 clips" : ", empty") +
                   "; slowest: " + slowestEvent);
}
BENCHMARK(BM_FiftyDroppedMp3s)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);

// The list's rows after one kept file in a library of 10,000, without the window: the rows go from one
// model's clips to those of a model with one clip more below the first (a file kept in a batch) and back.
void BM_ListRowsForOneKeptFile(benchmark::State& state) {
    Environment& environment = Environment::shared();
    QList<Recording> more = environment.large;
    Recording kept = more[0];
    kept.id = QUuid::createUuid();
    kept.title = QStringLiteral("loop_Am_120bpm 2");
    more.insert(1, kept);
    AppModel before(environment.large, std::nullopt, environment.home.services());
    AppModel after(more, std::nullopt, environment.home.services());
    ClipListModel rows;
    rows.setModel(&before);
    for (auto _ : state) {
        rows.setModel(&after);
        rows.setModel(&before);
    }
    if (rows.count() != environment.large.size()) state.SkipWithError("the rows did not follow the clips");
}
BENCHMARK(BM_ListRowsForOneKeptFile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    // The plain dispatcher says exactly when the loop blocks and wakes.
    qputenv("QT_NO_GLIB", "1");
    bench::WatchedApplication<QGuiApplication> application(argc, argv);
    bench::StallWatch watch;
    stallWatch = &watch;
    application.watch = &watch;
    UncutFont::registerFaces(AppPaths::resourcesFolder() + "/Fonts");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
