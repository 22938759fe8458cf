#pragma once

#include "library/recording.h"
#include "library/wave_axis.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kiv::ChordAreas {

// The bands the waveform paints behind its bars for the chord under the pointer, in strip points:
// every chord of the hovered summary name, else the hovered chord alone; none while a handle's tag
// shows. A band is at least a point wide and never starts left of the strip, so a chord left of the
// visible window becomes the band 0 ... 1; one right of it lies beyond the strip's end.
std::vector<std::pair<double, double>> bands(const Recording& clip, const WaveAxis& axis,
                                             std::optional<int> hoveredChord,
                                             const std::optional<QString>& hoveredName, bool tagShown);

// A chord bar cell as the pane reads it: the chord's index and its half-open x range on the strip.
struct Cell {
    int index = 0;
    double x = 0;
    double x1 = 0;
    bool operator==(const Cell&) const = default;
};
// The chord under the pointer at x over the waveform: the first cell with x ≤ x < x1.
std::optional<int> chordAt(const std::vector<Cell>& cells, double x);

}  // namespace kiv::ChordAreas
