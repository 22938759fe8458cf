// One real take through the application model on the system clock: another program plays a tone
// while the model records it for 180 s (or argv[1] seconds). Words after the seconds: "cpu" leaves
// the stall watch out; "mic" mixes the default input into the take. Before the take, the input
// probe meters the default input for 10 s with the Source popup open. Reports:
// - the probe: the longest main-thread gap and the main thread's CPU while it meters;
// - the longest gap of a 1 ms timer on the main thread during the take (a stall of the event loop),
//   with the main thread's own CPU time within it;
// - the CPU time of the main thread and of the whole process during the take, per second of take;
// - stop to the new clip in the library (scan, peaks, record, insert), wall and main-thread CPU;
// - the new clip's analysis landing after that.
#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "app/live_levels.h"
#include "app/pasteboard.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "support/bench_tone.h"
#include "support/model_home.h"
#include "support/quiet_services.h"
#include "support/run_timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using kiv::bench::SilentAlerts;
using kiv::bench::StillPasteboard;

using namespace kiv;
using bench::processSeconds;
using bench::runFor;
using bench::runUntil;
using bench::threadSeconds;

// A 1 ms timer on the main thread: its longest gap is the longest the event loop was held, and the
// main thread's CPU time within that gap tells work (close to the gap) from waiting to be scheduled.
class StallWatch final {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = since_.nsecsElapsed();
            const double cpu = threadSeconds();
            if (gap > longest_) {
                longest_ = gap;
                longestCPU_ = cpu - cpuAtTick_;
            }
            cpuAtTick_ = cpu;
            since_.restart();
        });
    }
    void start() {
        since_.start();
        cpuAtTick_ = threadSeconds();
        timer_.start(1);
    }
    void stop() { timer_.stop(); }
    void print(const char* during) const {
        std::printf("longest main-thread gap %s: %.2f ms (main thread busy %.2f ms of it)\n", during,
                    static_cast<double>(longest_) / 1e6, longestCPU_ * 1000);
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
    double longestCPU_ = 0;
    double cpuAtTick_ = 0;
};

double loadAverage() {
    double load[1] = {0};
    getloadavg(load, 1);
    return load[0];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const double takeSeconds = argc > 1 ? std::atof(argv[1]) : 180;
    const auto said = [&](const char* word) {
        for (int i = 2; i < argc; ++i)
            if (QByteArray(argv[i]) == word) return true;
        return false;
    };
    // "cpu": no stall watch, whose own wake-ups would count as the main thread's work.
    const bool watchStalls = !said("cpu");
    const bool withMic = said("mic");
    bench::ModelHome home(Clock::system());

    QProcess tone;
    if (!bench::startBenchTone(tone)) {
        std::fprintf(stderr, "the tone player did not start\n");
        return 1;
    }

    const AppServices services = home.services();
    AppModel model({}, LibraryStore(libraryFileURL()), services);

    // The Source popup open on the default input: the probe meters it every 0.1 s.
    model.inputs().refreshMicDevices();
    runUntil([&] { return !model.inputs().micDevices().empty(); }, 10000);
    model.inputs().setMicOn(true);
    model.popups().togglePopup(AppModel::Popup::Source);
    const bool probing = runUntil([&] { return model.inputs().inputLevel().has_value(); }, 10000);
    StallWatch probeWatch;
    if (watchStalls) probeWatch.start();
    const double probeMainBefore = threadSeconds();
    QElapsedTimer probeTime;
    probeTime.start();
    runFor(10000);
    const double probeElapsed = static_cast<double>(probeTime.nsecsElapsed()) / 1e9;
    const double probeMainCPU = threadSeconds() - probeMainBefore;
    probeWatch.stop();
    model.popups().togglePopup(AppModel::Popup::Source);
    model.inputs().setMicOn(withMic);

    model.take().startRecording(false, UsageHow::window);
    if (!runUntil([&] { return model.take().current() && model.take().current()->audioStarted; }, 20000)) {
        std::fprintf(stderr, "no audio\n");
        return 1;
    }

    StallWatch watch;
    if (watchStalls) watch.start();
    const double mainBefore = threadSeconds();
    const double processBefore = processSeconds();
    QElapsedTimer take;
    take.start();
    runFor(static_cast<qint64>(takeSeconds * 1000));
    const double elapsed = static_cast<double>(take.nsecsElapsed()) / 1e9;
    const double mainCPU = threadSeconds() - mainBefore;
    const double processCPU = processSeconds() - processBefore;
    watch.stop();

    const double stopMain = threadSeconds();
    QElapsedTimer stop;
    stop.start();
    model.take().stopAndKeep();
    runUntil([&] { return !model.recordings().isEmpty(); }, 60000);
    const double stopWall = static_cast<double>(stop.nsecsElapsed()) / 1e6;
    const double stopCPU = (threadSeconds() - stopMain) * 1000;
    QElapsedTimer analysis;
    analysis.start();
    const bool analysed = runUntil(
        [&] { return !model.recordings().isEmpty() && model.recordings().front().analysisVersion == currentAnalysisVersion; },
        600000);
    const double analysisWall = static_cast<double>(analysis.nsecsElapsed()) / 1e6;

    tone.closeWriteChannel();
    tone.waitForFinished(5000);
    std::printf("input probe %s for %.1f s: main thread CPU %.3f s (%.3f %% of one core)\n",
                probing ? "metered" : "did not meter", probeElapsed, probeMainCPU, 100 * probeMainCPU / probeElapsed);
    if (watchStalls) probeWatch.print("while probing");
    std::printf("take: %.1f s recorded%s, clip %.2f s long\n", elapsed, withMic ? " with the microphone" : "",
                model.recordings().isEmpty() ? 0.0 : model.recordings().front().duration);
    if (watchStalls) watch.print("during the take");
    std::printf("main thread CPU during the take: %.3f s (%.3f %% of one core)\n", mainCPU, 100 * mainCPU / elapsed);
    std::printf("process CPU during the take: %.3f s (%.3f %% of one core)\n", processCPU, 100 * processCPU / elapsed);
    std::printf("stop to clip in the library: %.1f ms wall, %.1f ms main-thread CPU\n", stopWall, stopCPU);
    std::printf("analysis %s: %.0f ms after the clip\n", analysed ? "landed" : "did not land", analysisWall);
    std::printf("load average (1 min): %.2f\n", loadAverage());
    return 0;
}
