// What the player pane works out on each redraw, for a 10-minute clip with 400 chords: the chord bands
// of a hovered summary name (every chord of that name), the readings, the geometry and the timer
// text. Each runs on every model change the pane reads, so each must stay far below a frame.
#include "views/geometry/chord_areas.h"
#include "views/geometry/main_layout.h"
#include "views/geometry/player_geometry.h"
#include "views/texts/player_texts.h"

#include <benchmark/benchmark.h>

namespace {

kiv::Recording longClip() {
    kiv::Recording clip;
    clip.duration = 600;
    clip.analyzed = true;
    clip.key = "E minor";
    clip.keyAlt = "G major";
    clip.bpm = 120;
    clip.bpmAlt = 60;
    const QString names[] = {"Em", "C", "G", "D"};
    for (int i = 0; i < 400; ++i) clip.chords.push_back({names[i % 4], i * 1.5, (i + 1) * 1.5, {}});
    return clip;
}

void BM_ChordBandsOfAName(benchmark::State& state) {
    const kiv::Recording clip = longClip();
    const kiv::WaveAxis axis = kiv::WaveAxis::make(clip, true, std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(kiv::ChordAreas::bands(clip, axis, std::nullopt, QString("Em"), false));
}
BENCHMARK(BM_ChordBandsOfAName);

void BM_Readings(benchmark::State& state) {
    const kiv::Recording clip = longClip();
    for (auto _ : state) benchmark::DoNotOptimize(kiv::PlayerTexts::stats(clip));
}
BENCHMARK(BM_Readings);

void BM_Geometry(benchmark::State& state) {
    const kiv::MainLayout layout{{1200, 760}, false, false};
    for (auto _ : state) benchmark::DoNotOptimize(kiv::PlayerGeometry::make(layout));
}
BENCHMARK(BM_Geometry);

void BM_TimerText(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kiv::PlayerTexts::timerParts(seconds));
        seconds += 0.033;
    }
}
BENCHMARK(BM_TimerText);

}  // namespace

BENCHMARK_MAIN();
