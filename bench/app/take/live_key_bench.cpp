// The live key of a take of rendered music, read once a second of sound over its last 30 s, two ways:
// over the whole window each time, and from the frames the take's reader keeps. The take is the
// chord tests' two renders (C major at 100 BPM, D major at 180 BPM) one after the other, looped to
// argv[1] seconds (default 120) at 48 kHz and fed to the live buffer in the mixer's 20 ms blocks.
// Reports the process CPU and wall time of a reading once the window is full, the share of one core
// that is at one reading a second, how many readings ran the model over the whole window again, and
// whether both ways read the same key every time. A second word "kept" reads only from kept frames
// (for a profiler).
#include "analysis/chord_analysis.h"
#include "analysis/live_audio.h"
#include "analysis/live_key_frames.h"
#include "analysis/live_take.h"
#include "analysis/tempo_analysis.h"
#include "support/run_timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace kiv;
using bench::processSeconds;

double loadAverage() {
    double load[1] = {0};
    getloadavg(load, 1);
    return load[0];
}

struct Timing {
    std::vector<double> cpuMs;
    std::vector<double> wallMs;

    template <typename F>
    auto run(F&& f) {
        const double cpu = processSeconds();
        QElapsedTimer wall;
        wall.start();
        auto result = f();
        wallMs.push_back(static_cast<double>(wall.nsecsElapsed()) / 1e6);
        cpuMs.push_back((processSeconds() - cpu) * 1000);
        return result;
    }

    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    static double mean(const std::vector<double>& v) {
        double sum = 0;
        for (const double x : v) sum += x;
        return v.empty() ? 0 : sum / static_cast<double>(v.size());
    }
    void print(const char* name) const {
        std::printf("%-22s CPU median %6.2f ms, mean %6.2f ms (%5.2f %% of one core); wall median %6.2f ms\n", name,
                    median(cpuMs), mean(cpuMs), mean(cpuMs) / 10, median(wallMs));
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 120;
    const bool keptOnly = argc > 2 && QByteArray(argv[2]) == "kept";
    const double rate = 48000;
    std::vector<float> song = test::fixtureAtSpeed(QStringLiteral("c-am-f-g-100bpm.ogg"), 1);
    const std::vector<float> second = test::fixtureAtSpeed(QStringLiteral("d-bm-charleston-180bpm.ogg"), 1);
    song.insert(song.end(), second.begin(), second.end());

    ChordAnalysis::loadChordModel();
    test::LiveTake take(song);
    LiveKeyFrames frames;
    Timing whole, kept, tempo;
    int readings = 0, agreed = 0;
    const auto total = static_cast<std::int64_t>(seconds * rate);
    const auto oneSecond = static_cast<std::int64_t>(rate);
    for (std::int64_t nextReading = 6 * oneSecond; nextReading <= total; nextReading += oneSecond) {
        take.feedUntil(nextReading);
        const LiveAudio::Recent recent = take.live->recentWithEnd();
        const bool full = recent.end >= static_cast<std::int64_t>(30 * rate);
        Timing scratch;
        const auto a = keptOnly ? std::optional<QString>()
                                : (full ? whole : scratch).run([&] { return ChordAnalysis::liveKey(recent.samples, rate); });
        const auto b = (full ? kept : scratch).run(
            [&] { return frames.read(recent.samples, recent.end, rate, ChordAnalysis::chordModel()); });
        (full ? tempo : scratch).run([&] { return TempoAnalysis::bpmOf(recent.samples, rate); });
        ++readings;
        agreed += keptOnly || a == b;
    }
    std::printf("%.0f s of music at 48 kHz: %d readings, %d of them with the same key both ways\n", seconds, readings, agreed);
    std::printf("once the window is full (%zu readings):\n", whole.cpuMs.size());
    whole.print("key, whole window");
    kept.print("key, kept frames");
    tempo.print("tempo (whole window)");
    const LiveKeyFrames::Work& work = frames.work();
    std::printf("kept frames: %.1f spectrum frames and %.1f model frames a reading (the window holds 1292); "
                "%lld of %lld readings ran the model over the whole window\n",
                static_cast<double>(work.spectrumFrames) / static_cast<double>(work.readings),
                static_cast<double>(work.modelFrames) / static_cast<double>(work.readings),
                static_cast<long long>(work.wholeWindowModelRuns), static_cast<long long>(work.readings));
    std::printf("load average (1 min): %.2f\n", loadAverage());
    return agreed == readings ? 0 : 1;
}
