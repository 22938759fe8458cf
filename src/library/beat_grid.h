#pragma once

#include "library/wave_axis.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace kiv {

struct Recording;

// The ticks of a clip's beat grid in clip fractions: tick k stands at first + step·k, for k from 0 to
// max(last, 0). A step is a beat, a bar or four bars, whichever is first at least 8 points wide.
struct BeatGrid {
    double first = 0;
    double step = 0;
    std::int64_t beatsPerStep = 1;  // 1, 4 or 16
    double end = 1;                 // the last fraction the grid covers
    std::int64_t phase = 0;         // with beat steps: tick k starts a bar when k − phase is a multiple of 4
    bool operator==(const BeatGrid&) const = default;

    std::int64_t last() const;
    double fraction(std::int64_t index) const { return first + step * static_cast<double>(index); }
    // Whether tick `index` starts a bar (every tick does with bar steps).
    bool startsBar(std::int64_t index) const;
};

struct GridPoint {
    std::int64_t index = 0;
    double fraction = 0;
    bool operator==(const GridPoint&) const = default;
};

// Seconds per beat of the clip: 60 / (tempo when present, else bpm); none unless that is a finite
// number above 0 (library.json is a file on disk and may hold anything).
std::optional<double> beatSeconds(const Recording& clip);

// The grid of a clip on an axis (the default 662-point strip without one); none without a usable
// tempo, first beat and duration, or when even four bars are narrower than 8 points.
std::optional<BeatGrid> beatGrid(const Recording& clip, const std::optional<WaveAxis>& axis);
// The tick exactly at t (within 1e-6 of the clip), or none.
std::optional<std::int64_t> gridIndex(const BeatGrid& grid, double t);
// The accepted tick nearest to t, the lower index on a tie; none when no tick is accepted.
std::optional<GridPoint> nearestGridPoint(const BeatGrid& grid, double t,
                                          const std::function<bool(double)>& accepts);
// The next tick after t (forward) or before it, always one of the grid's ticks.
GridPoint adjacentGridPoint(const BeatGrid& grid, double t, bool forward);

// The bars, numbered from 1, that a span of the clip's seconds touches; none without a usable tempo.
std::optional<std::pair<std::int64_t, std::int64_t>> barRange(const Recording& clip, double start, double end);
// "1 beat", "6 beats", "1 bar", "3 bars".
QString beatLengthText(std::int64_t beats);

// Edges of a region of the clip on the strip: on a tick they round to the tick, else they take the
// bar edges around the region.
double regionStartX(const WaveAxis& axis, const std::optional<BeatGrid>& grid, double t);
double regionEndX(const WaveAxis& axis, const std::optional<BeatGrid>& grid, double t);
std::pair<double, double> regionSpanX(const WaveAxis& axis, const std::optional<BeatGrid>& grid, double t0,
                                      double t1);

}  // namespace kiv
