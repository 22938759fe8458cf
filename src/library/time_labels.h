#pragma once

#include "library/beat_grid.h"
#include "library/wave_axis.h"

#include <QString>

#include <optional>
#include <vector>

namespace kiv {

struct Recording;

// The time labels under the waveform. Labels count 36 points wide for all spacing decisions.
namespace TimeLabels {

enum class Alignment { leading, center, trailing };

struct Label {
    QString text;
    double x = 0;  // points from the strip's left end: where the text starts, centres or ends
    Alignment alignment = Alignment::leading;
    bool operator==(const Label&) const = default;
};

}  // namespace TimeLabels

// Start label, middle labels (on bar starts with a grid, at even seconds without) and end label, in
// drawing order; the zoomed labels when the axis is zoomed.
std::vector<TimeLabels::Label> timeLabels(const Recording& clip, const WaveAxis& axis,
                                          const std::optional<BeatGrid>& grid);
// Labels at round steps of at least 90 points across the visible window.
std::vector<TimeLabels::Label> zoomedTimeLabels(const Recording& clip, const WaveAxis& axis);

}  // namespace kiv
