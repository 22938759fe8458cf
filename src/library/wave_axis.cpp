/*
 * Maps between a clip's time fractions and the bars of a waveform strip. make picks the visible
 * window and stores it as origin and scale, which the other methods use to convert in both
 * directions.
 */
#include "library/wave_axis.h"

#include "library/recording.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv {

WaveAxis WaveAxis::make(const Recording& clip, bool autoTrim, const std::optional<Range>& zoom,
                        WaveGeometry geometry) {
    const double lo = std::min(std::max(clip.silenceStart, 0.0), 1.0);
    // hi is held at lo or above, so silences that overlap (0.7 and 0.5) leave an empty audible
    // part at 0.7 and not a negative one.
    const double hi = std::max(lo, std::min(1 - clip.silenceEnd, 1.0));
    WaveAxis axis;
    axis.geometry = geometry;
    axis.a = lo;
    axis.b = hi;
    if (zoom && zoom->second - zoom->first > 1e-9) {
        axis.trimsSilence = false;
        axis.origin = zoom->first;
        axis.scale = 1 / (zoom->second - zoom->first);
        axis.zoom = zoom;
        return axis;
    }
    // An audible part too short to divide by falls back to the whole clip.
    axis.trimsSilence = autoTrim && hi - lo > 1e-6;
    axis.origin = axis.trimsSilence ? lo : 0;
    axis.scale = axis.trimsSilence ? 1 / (hi - lo) : 1;
    return axis;
}

double WaveAxis::fractionAt(double x) const {
    // Undoes xOf: the 2.5 is added back before dividing by the strip's 5 points per bar.
    const double unit = std::clamp((x + 2.5) / (5.0 * static_cast<double>(geometry.count)), 0.0, 1.0);
    return origin + (std::isnan(unit) ? 0.0 : unit) / scale;
}

std::int64_t WaveAxis::barIndex(double t) const {
    // Inverse of barFraction: with 133 bars at scale 1 and origin 0, t = 0.5 gives 66.5 - 0.5 =
    // 66, and bar 66 samples 66.5 / 133 = 0.5.
    const double raw = std::floor(static_cast<double>(geometry.count) * scale * (t - origin) - 0.5);
    // Far outside the strip (or not a number) the index only needs to stay on its side.
    constexpr double limit = 9.0e15;
    const double bounded = std::isnan(raw) ? -1.0 : std::clamp(raw, -limit, limit);
    return std::min(geometry.count - 1, static_cast<std::int64_t>(bounded));
}

double WaveAxis::barFraction(std::int64_t i) const {
    return origin + (static_cast<double>(i) + 0.5) / (static_cast<double>(geometry.count) * scale);
}

double roundedX(double x) { return std::round(x); }

}  // namespace kiv
