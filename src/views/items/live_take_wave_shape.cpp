/*
 * Turns level values and the scroll state into a list of rectangles, computed afresh from the
 * arguments. marks() walks from the pen leftwards, smoothing, growing and edge-shrinking each bar,
 * then adds the baseline and the pen. List order is paint order, so the pen comes last.
 */
#include "views/items/live_take_wave_shape.h"

#include <algorithm>
#include <cmath>

namespace kiv::LiveTakeWaveShape {

namespace {

// An index outside the values reads as silence, so `bars` may exceed the number of levels.
double levelAt(std::span<const double> levels, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < levels.size() ? levels[static_cast<std::size_t>(i)] : 0.0;
}

double halfPoint(double v) { return std::round(2 * v) / 2; }

}  // namespace

double barHeight(double level, double stripHeight) {
    const double scale = stripHeight * 222 / 272;
    // Always even; level 0 gives 2 * round(2) = 4 at every strip height.
    return 2 * std::round((std::clamp(level, 0.0, 1.0) * scale + 4) * 0.5);
}

double smoothedLevel(std::span<const double> levels, int bars, int k) {
    if (k < 0) return 0;
    const double before = levelAt(levels, std::max(k - 1, 0));
    // At either end the bar's own level replaces the missing neighbour.
    const double after = levelAt(levels, k + 1 < bars ? k + 1 : k);
    return std::clamp((before + 2 * levelAt(levels, k) + after) / 4, 0.0, 1.0);
}

double growth(double ageSeconds) { return std::clamp(ageSeconds / growSeconds, 0.0, 1.0); }

double easedGrowth(double g, bool reduceMotion) {
    if (reduceMotion) return g;
    const double d = g - 1;
    // Starts at 0, overshoots slightly (about 1.014 at g = 0.8) and settles at 1.
    return 1 + 1.7 * d * d * d + 0.7 * d * d;
}

double edgeFactor(double x) {
    const double f = std::clamp(x / edgeShrinkWidth, 0.0, 1.0);
    return f * f * (3 - 2 * f);
}

std::vector<LiveWaveMark> marks(WaveGeometry geometry, int bars, double glide, bool reduceMotion,
                                std::span<const double> levels) {
    const double w = geometry.width();
    const double h = geometry.height;
    const double pen = w - 1;
    const int slots = static_cast<int>(std::floor(pen / 5)) + 1;
    std::vector<LiveWaveMark> out;
    out.reserve(static_cast<std::size_t>(std::max(slots, 0)) + 2);
    for (int j = 0; j < slots; ++j) {
        const double x = pen - 5 * (j + glide);
        if (x < 0) break;
        const double left = halfPoint(x);
        // The newest bar, bars - 1, shows only in the pen's height. Raising `bars` by one while
        // glide falls from 1 to 0 leaves each older bar in place.
        const int k = bars - 2 - j;
        if (k < 0) {
            // Slots older than the first bar hold a faint 2-point dot.
            out.push_back({QRectF(left, h / 2 - 1, 1, 2), LiveWaveMark::Paint::ink, 0.5});
            continue;
        }
        const double full = barHeight(smoothedLevel(levels, bars, k), h);
        const double g = growth((j + glide) / levelsPerSecond);
        // Only the part above 2 points is scaled, so a new or edge bar shrinks to a dot, not to
        // nothing.
        const double drawn = (full - 2) * easedGrowth(g, reduceMotion) * edgeFactor(x) + 2;
        out.push_back({QRectF(left, halfPoint(h / 2 - drawn / 2), 1, drawn), LiveWaveMark::Paint::ink,
                       std::min(1.6 * g, 1.0)});
    }
    out.push_back({QRectF(0, h - 1, w, 1), LiveWaveMark::Paint::lineSoft, 1});
    // With one bar, index -1 smooths to 0, so the pen rises from silence as glide grows.
    const double penLevel = bars == 0 ? 0
                                      : (1 - glide) * smoothedLevel(levels, bars, bars - 2) +
                                            glide * smoothedLevel(levels, bars, bars - 1);
    const double penHeight = barHeight(penLevel, h);
    out.push_back({QRectF(pen, (h - penHeight) / 2, 1, penHeight), LiveWaveMark::Paint::red, 1});
    return out;
}

}  // namespace kiv::LiveTakeWaveShape
