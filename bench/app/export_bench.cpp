// Audio out of the application model (dropped files in are in file_drop_bench.cpp). Export: a clip
// whose kept region is 20 s, from the request (AppModel::exportThen) until its file is ready, in each
// format, with the longest time the main thread was busy in one go meanwhile (the render runs on the
// pool; the main thread only turns its event loop). The masters are steady tones, the AAC encoder's slowest
// material (its rate control retries every frame), so the M4A figure is a worst case.
#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "app/pasteboard.h"
#include "library/export/export_cache.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "support/model_home.h"
#include "support/sine_file.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>

namespace {


using namespace kiv;
using bench::writeSine;

struct Environment {
    AppServices services() { return home.services(); }
    ManualClock clock;
    bench::ModelHome home{clock};
};

// Turns the event loop until `done`; gives the longest single turn in milliseconds.
template <typename Done>
double turnUntil(Done done) {
    QElapsedTimer turn;
    qint64 longest = 0;
    while (!done()) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longest = std::max(longest, turn.nsecsElapsed());
        QThreadPool::globalInstance()->waitForDone(1);
    }
    return double(longest) / 1e6;
}

void BM_ShortRegionExport(benchmark::State& state) {
    const auto format = static_cast<ExportFormat>(state.range(0));
    Environment environment;
    Recording clip;
    clip.id = QUuid::createUuid();
    clip.title = QStringLiteral("Bench");
    clip.duration = 20;
    clip.masterFile = clip.id.toString(QUuid::WithoutBraces).toUpper() + ".caf";
    clip.bpm = 120;
    clip.key = QStringLiteral("A minor");
    writeSine(recordingsFolder() + "/" + clip.masterFile, 20, 48'000, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    AppModel model({clip}, std::nullopt, environment.services());
    model.setExportFormat(format);
    double longestTurn = 0;
    for (auto _ : state) {
        model.clipExport().exports().invalidate(clip.id);
        bool ready = false;
        model.clipExport().exportThen(clip, false, ExportWait::Kind::copying, [&](const QString&, bool) { ready = true; });
        longestTurn = std::max(longestTurn, turnUntil([&] { return ready; }));
    }
    state.counters["longest_main_turn_ms"] = longestTurn;
    state.SetLabel(rawValue(format).toStdString());
}
BENCHMARK(BM_ShortRegionExport)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
