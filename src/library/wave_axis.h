#pragma once

#include <cstdint>

namespace kiv {

struct WaveGeometry {
    std::int64_t count = 0;  // number of bars
    bool operator==(const WaveGeometry&) const = default;
};

// The waveform's mapping between bars and clip fractions: bar i stands for the clip fraction
// i / (geometry.count × scale) + origin.
struct WaveAxis {
    WaveGeometry geometry;
    double scale = 1;   // zoom factor
    double origin = 0;  // clip fraction at bar 0
    bool operator==(const WaveAxis&) const = default;
};

}  // namespace kiv
