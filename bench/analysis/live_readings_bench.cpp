// The live readings over a long synthetic take: the mixer's 20 ms blocks go into the live buffer in
// order, and after every second of audio the once-a-second tempo and key readings run as the model
// runs them (one LiveReader for the take). Prints the CPU time per second of audio of the feeding and of the readings, minute by
// minute, to show whether the cost stays flat as the take grows. Minutes: argv[1] (default 10).
#include "analysis/live_audio.h"
#include "analysis/live_reading.h"

#include "synthetic_take.h"

#include <QCoreApplication>

#include <cmath>
#include <memory>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<float> minuteOfMusic(int rate) {
    kiv::bench::SyntheticMusic music{123, 0.6, 0.1, {}};
    for (const int bar : {0, 1, 2, 3}) {
        const double root = 220 * std::pow(2.0, (bar * 5 % 12) / 12.0);
        music.bars.push_back({root, root * 1.26});
    }
    std::vector<float> samples = kiv::bench::render(music, 60, rate);
    // A bright tick on each beat, which the tempo analysis takes for the onset.
    const double period = 60 / music.bpm;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double sinceBeat = std::fmod(static_cast<double>(i) / rate, period);
        samples[i] += static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 1500 * sinceBeat) * std::exp(-sinceBeat * 200));
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    constexpr int rate = 48000;
    constexpr int block = 960;
    const std::vector<float> mono = minuteOfMusic(rate);
    std::vector<float> stereo;
    for (const float x : mono) stereo.insert(stereo.end(), {x, x});

    const auto live = std::make_shared<kiv::LiveAudio>(rate);
    kiv::LiveReader reader;
    std::printf("minute  feed ms/s  readings ms/s  (%% of a core)  analysed s  last tempo  last key\n");
    for (int minute = 1; minute <= minutes; ++minute) {
        double feed = 0;
        double readings = 0;
        std::optional<std::int64_t> bpm;
        std::optional<QString> key;
        double analysed = 0;
        for (int second = 0; second < 60; ++second) {
            const double before = threadSeconds();
            for (int i = 0; i < rate / block; ++i)
                live->append(stereo.data() + 2 * (static_cast<std::size_t>(second) * rate + static_cast<std::size_t>(i) * block), block);
            const double fed = threadSeconds();
            const kiv::LiveReading reading = reader.read(live, live->soundSeconds());
            bpm = reading.tempo.bpm;
            key = reading.key.value_or(std::nullopt);
            analysed = static_cast<double>(reading.analysedFrames) / rate;
            feed += fed - before;
            readings += threadSeconds() - fed;
        }
        std::printf("%6d  %9.3f  %13.2f  %12.2f  %10.1f  %10lld  %s\n", minute, feed / 60 * 1000, readings / 60 * 1000,
                    readings / 60 * 100, analysed, static_cast<long long>(bpm.value_or(0)),
                    key ? key->toUtf8().constData() : "none");
        std::fflush(stdout);
    }
    return 0;
}
