#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace kiv {

struct Recording;

// The strip of waveform bars: bar i stands with its left edge at x = 5·i, one point wide, so the
// strip is 5·count − 3 points wide.
struct WaveGeometry {
    std::int64_t count = 0;  // number of bars
    double height = 0;       // points
    bool operator==(const WaveGeometry&) const = default;

    static constexpr WaveGeometry standard() { return {133, 272}; }
    double width() const { return 5.0 * static_cast<double>(count) - 3; }
};

// How a clip's time, as a fraction of its duration, maps to x on a strip of bars: the visible
// fraction range is origin ... origin + 1/scale. `a` and `b` are where the audible part starts and
// ends. Every waveform-shaped view and the model's trim snapping go through this one mapping, so a
// tick, a handle, a bar and a chord edge drawn for the same time land on the same point.
struct WaveAxis {
    using Range = std::pair<double, double>;  // a closed range of fractions

    WaveGeometry geometry;
    double a = 0;
    double b = 1;
    double scale = 1;
    bool trimsSilence = false;
    double origin = 0;
    std::optional<Range> zoom;

    // Ordinary floating-point equality: a NaN field makes an axis unequal to every axis.
    bool operator==(const WaveAxis&) const = default;

    // The axis a view shows for a clip: the zoom window when one of positive width is given, else the
    // audible part when auto-trim is on, else the whole clip.
    static WaveAxis make(const Recording& clip, bool autoTrim, const std::optional<Range>& zoom,
                         WaveGeometry geometry = WaveGeometry::standard());

    // Points per whole clip, before the 2.5-point shift: 5·count·scale.
    double pointsPerClip() const { return 5.0 * static_cast<double>(geometry.count) * scale; }
    double width() const { return geometry.width(); }
    double visibleUpper() const { return origin + 1 / scale; }

    // x of fraction t: bar i stands at 5·i for the fraction it samples.
    double xOf(double t) const { return pointsPerClip() * (t - origin) - 2.5; }
    // The fraction under x, clamped to the visible range (clicks, drags, pinch anchors).
    double fractionAt(double x) const;
    // The last bar whose sampled fraction is at or before t (negative before the first bar).
    std::int64_t barIndex(double t) const;
    // The fraction bar i samples.
    double barFraction(std::int64_t i) const;
};

// Half away from zero, as every whole-point position on the strip is rounded.
double roundedX(double x);

}  // namespace kiv
