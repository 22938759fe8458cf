// The live tempo over takes of the chord tests' two renders played at several speeds (so at several
// tempi), read once a second of sound over the last 30 s two ways: from scratch over the window each
// time, and from the onset frames the take's reader keeps. Each take is looped to argv[1] seconds
// (default 90) at 48 kHz and fed to the live buffer in the mixer's 20 ms blocks. Prints, for each take,
// how many readings and how many shown tempi differ between the two ways and the tempo shown at the
// end, then the CPU time of a reading each way once the window is full. A second word "kept" reads
// only from kept frames (for a profiler).
#include "analysis/chord_analysis.h"
#include "analysis/live_audio.h"
#include "analysis/live_take.h"
#include "analysis/live_tempo.h"
#include "analysis/live_tempo_frames.h"
#include "analysis/tempo_analysis.h"
#include "support/run_timing.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace kiv;
using bench::threadSeconds;

constexpr double rate = 48000;

struct Costs {
    double scratchMs = 0;
    double keptMs = 0;
    int readings = 0;
};

struct Row {
    int readings = 0;
    int readingsDiffer = 0;
    int shownDiffer = 0;
    LiveTempo scratch;
    LiveTempo kept;
};

Row take(const std::vector<float>& song, double seconds, bool keptOnly, Costs& costs) {
    test::LiveTake take(song);
    LiveTempoFrames frames;
    Row row;
    const auto total = static_cast<std::int64_t>(seconds * rate);
    const auto oneSecond = static_cast<std::int64_t>(rate);
    for (std::int64_t nextReading = oneSecond; nextReading <= total; nextReading += oneSecond) {
        take.feedUntil(nextReading);
        const LiveAudio::Recent recent = take.live->recentWithEnd();
        const bool full = recent.end >= static_cast<std::int64_t>(30 * rate);
        const double t0 = threadSeconds();
        const auto a = keptOnly ? std::optional<std::int64_t>() : TempoAnalysis::bpmOf(recent.samples, rate);
        const double t1 = threadSeconds();
        const auto b = frames.read(recent.samples, recent.end, rate);
        const double t2 = threadSeconds();
        if (full) {
            costs.scratchMs += (t1 - t0) * 1000;
            costs.keptMs += (t2 - t1) * 1000;
            ++costs.readings;
        }
        const double sound = take.live->soundSeconds();
        row.scratch.update({sound, a});
        row.kept.update({sound, b});
        ++row.readings;
        row.readingsDiffer += a != b;
        row.shownDiffer += row.scratch.bpm != row.kept.bpm;
    }
    return row;
}

QString shown(const std::optional<std::int64_t>& bpm) { return bpm ? QString::number(*bpm) : QStringLiteral("none"); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 90;
    const bool keptOnly = argc > 2 && QByteArray(argv[2]) == "kept";
    struct Song {
        const char* file;
        double bpm;
    };
    const Song songs[] = {{"c-am-f-g-100bpm", 100}, {"d-bm-charleston-180bpm", 180}};
    const double speeds[] = {0.7, 0.8, 0.9, 1.0, 1.12, 1.25, 1.4};
    Costs costs;
    int differing = 0;
    std::printf("%-24s %6s %7s  %8s  %14s  %12s  %12s\n", "render", "speed", "tempo", "readings", "readings differ",
                "shown differ", "shown at end");
    for (const Song& song : songs) {
        for (const double speed : speeds) {
            const std::vector<float> samples =
                test::fixtureAtSpeed(QString::fromUtf8(song.file) + QStringLiteral(".ogg"), speed);
            const Row row = take(samples, seconds, keptOnly, costs);
            differing += row.shownDiffer;
            std::printf("%-24s %6.2f %7.1f  %8d  %14d  %12d  %5s / %-5s\n", song.file, speed, song.bpm * speed, row.readings,
                        row.readingsDiffer, row.shownDiffer, qPrintable(shown(row.scratch.bpm)), qPrintable(shown(row.kept.bpm)));
            std::fflush(stdout);
        }
    }
    const double n = std::max(1, costs.readings);
    std::printf("once the window is full (%d readings): from scratch %.2f ms a reading, from kept frames %.2f ms\n",
                costs.readings, costs.scratchMs / n, costs.keptMs / n);
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("load average (1 min): %.2f\n", load[0]);
    return keptOnly || differing == 0 ? 0 : 1;
}
