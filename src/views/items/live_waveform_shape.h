#pragma once

#include "library/wave_axis.h"

#include <QRectF>

#include <span>
#include <vector>

namespace kiv {

// One filled rectangle of the plain live waveform, in one of the four colours it uses.
struct LiveWaveformMark {
    enum class Paint { ink, quiet, lineSoft, red };
    QRectF rect;
    Paint paint = Paint::ink;
    bool operator==(const LiveWaveformMark&) const = default;
};

// The plainer live waveform: bars on the 5-point pitch moving in from the right by `glide`, the bar about
// to leave on the left quiet, a quiet 2-point mark for each slot that has no value yet, and, when asked,
// a baseline along the bottom and a red pen at the right end showing the newest value. `levels` holds
// the values; an index past its end reads as 0.
namespace LiveWaveformShape {

// Every rectangle of the picture, back to front: the slots from the left, the baseline, the pen.
std::vector<LiveWaveformMark> marks(WaveGeometry geometry, int barsDone, double glide, bool recording, bool baseline,
                                    std::span<const double> levels);

}  // namespace LiveWaveformShape

}  // namespace kiv
