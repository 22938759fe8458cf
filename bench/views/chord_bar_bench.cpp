// The chord bar's layout for a 10-minute clip with 400 chords, measured with the application font
// (its width cache warm, as after the first draw): the whole clip on the standard 133-bar strip, where
// the chords are far too narrow for their names and the summary row is built; a clip whose names
// almost repeat, so the loop search runs to the last chord before it fails; and a zoomed view of 10 s.
#include "library/recording.h"
#include "library/wave_axis.h"
#include "views/geometry/chord_bar_layout.h"


#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int chordCount = 400;
constexpr double clipSeconds = 600;

const char* const vocabulary[] = {"C",   "Dm",  "Em",    "F",    "G",   "Am",    "B°",  "E♭",
                                  "A♭",  "B♭7", "Cmaj7", "Dm7",  "Em7", "Fmaj7", "G7",  "Am7",
                                  "F♯m", "C♯°", "Gsus4", "D/F♯", "E7",  "Bm7♭5", "A7",  "Dmaj7"};

kiv::Recording clipWithChords(bool nearLoop) {
    kiv::Recording clip;
    clip.duration = clipSeconds;
    clip.inF = 0.05;
    clip.outF = 0.95;
    clip.key = QStringLiteral("C major");
    std::uint32_t seed = 12345;
    const double length = clipSeconds / chordCount;
    for (int i = 0; i < chordCount; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const std::size_t pick = nearLoop ? (i == chordCount - 1 ? 23 : std::size_t(i % 8)) : (seed >> 16) % std::size(vocabulary);
        clip.chords.push_back({QString::fromUtf8(vocabulary[pick]), i * length, (i + 1) * length, std::nullopt});
    }
    return clip;
}

void BM_ChordBarLayout(benchmark::State& state) {
    const bool nearLoop = state.range(0) == 1;
    const bool zoomed = state.range(0) == 2;
    const kiv::Recording clip = clipWithChords(nearLoop);
    std::optional<kiv::WaveAxis::Range> zoom;
    if (zoomed) zoom = kiv::WaveAxis::Range{0.5, 0.5 + 10 / clipSeconds};
    const kiv::WaveAxis axis = kiv::WaveAxis::make(clip, true, zoom);
    // Once untimed: the font's width cache is warm after the bar's first draw.
    kiv::ChordBarLayout layout = kiv::ChordBarLayout::make(clip, axis, kiv::applicationFontWidth);
    for (auto _ : state) {
        layout = kiv::ChordBarLayout::make(clip, axis, kiv::applicationFontWidth);
        benchmark::DoNotOptimize(layout);
    }
    const char* labels[] = {"whole clip, summary row", "whole clip, near loop", "zoomed to 10 s"};
    state.SetLabel(std::string(labels[state.range(0)]) + (layout.inPlace ? ", in place" : ", row") + ", " +
                   std::to_string(layout.cells.size()) + " cells");
}
BENCHMARK(BM_ChordBarLayout)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
