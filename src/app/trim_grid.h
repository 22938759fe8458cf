#pragma once

#include "library/recording.h"
#include "library/wave_axis.h"

#include <cstdint>
#include <functional>
#include <optional>

// The beat grid of a clip on a waveform strip, as far as the trim handles need it: the ticks they snap to
// and step between. All positions are fractions of the clip's duration. The waveform draws the same
// grid; both follow the same formulas so that a handle lands on the tick it is drawn on.
namespace kiv::TrimGrid {

struct BeatGrid {
    double first = 0;               // fraction of tick 0
    double step = 0;                // fraction between ticks: a beat, a bar or four bars
    std::int64_t beatsPerStep = 1;  // 1, 4 or 16
    double end = 1;                 // last fraction the grid covers: 1 − silenceEnd
    std::int64_t phase = 0;         // with one beat per step: tick k starts a bar when (k − phase) % 4 == 0
    bool operator==(const BeatGrid&) const = default;

    // Index of the last tick; negative when even tick 0 lies past `end` (tick 0 still exists).
    std::int64_t last() const;
    double fraction(std::int64_t index) const { return first + step * static_cast<double>(index); }
};

struct GridPoint {
    std::int64_t index = 0;
    double fraction = 0;
    bool operator==(const GridPoint&) const = default;
};

// The grid whose step is the first of a beat, a bar and four bars at least 8 points wide on the axis
// (the default 662-point strip without one). None without a finite tempo above 0, a first beat or a
// duration above 0, or when even four bars are narrower than 8 points.
std::optional<BeatGrid> beatGrid(const Recording& clip, const std::optional<WaveAxis>& axis);

// The tick that `t` sits on (within 1e-6), or none.
std::optional<std::int64_t> gridIndex(const BeatGrid& grid, double t);

// Among the ticks `accepts` takes, the one nearest to `t` (the lower index on a tie).
std::optional<GridPoint> nearestGridPoint(const BeatGrid& grid, double t, const std::function<bool(double)>& accepts);

// The next tick after `t` (forward) or the last one before it, limited to the grid.
GridPoint adjacentGridPoint(const BeatGrid& grid, double t, bool forward);

}  // namespace kiv::TrimGrid
