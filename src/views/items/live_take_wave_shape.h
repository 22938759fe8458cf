#pragma once

#include "library/wave_axis.h"

#include <QRectF>

#include <span>
#include <vector>

namespace kiv {

// One filled rectangle of the live take's strip, in one of the three colours it uses.
struct LiveWaveMark {
    enum class Paint { ink, lineSoft, red };
    QRectF rect;
    Paint paint = Paint::ink;
    double opacity = 1;
    bool operator==(const LiveWaveMark&) const = default;
};

// The picture of the take being recorded: bars on the 5-point pitch scrolling in from the right under a
// red pen. A new bar fades in and grows with a small overshoot over its first 0.22 s of age, bars
// shrink to a 2-point mark over the last 40 points before the left edge, a baseline runs along the
// bottom. `levels` holds the values received so far; an index past its end reads as 0.
namespace LiveTakeWaveShape {

inline constexpr double levelsPerSecond = 12;
inline constexpr double growSeconds = 0.22;
inline constexpr double edgeShrinkWidth = 40;

// The height of a bar for a level: even, at least 4 points, the level clamped to 0 … 1.
double barHeight(double level, double stripHeight);
// The level of value k blurred with its neighbours (1, 2, 1), the newest value standing in for the
// one after it; 0 for a negative k.
double smoothedLevel(std::span<const double> levels, int bars, int k);
// How far a bar of that age has grown (0 … 1), and that growth as drawn: overshooting past 1 near
// the end, or linear under reduced motion.
double growth(double ageSeconds);
double easedGrowth(double growth, bool reduceMotion);
// The height factor near the left edge: 0 at x = 0 rising smoothly to 1 at 40 points.
double edgeFactor(double x);

// Every rectangle of one frame, back to front: the slots from the right, the baseline, the pen.
// `bars` values are available; `glide` (0 … 1) is how far the strip has moved towards the next slot.
std::vector<LiveWaveMark> marks(WaveGeometry geometry, int bars, double glide, bool reduceMotion,
                                std::span<const double> levels);

}  // namespace LiveTakeWaveShape

}  // namespace kiv
