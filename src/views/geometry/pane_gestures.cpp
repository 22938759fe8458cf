#include "views/geometry/pane_gestures.h"

#include <cmath>

namespace kiv::PaneGestures {
namespace {

// Wheel notches are 120 eighths of a degree; a notch scrolls one line.
constexpr double notch = 120;
// A line of wheel scrolling pans as far as 10 points of touchpad scrolling.
constexpr double pointsPerLine = 10;

double horizontal(const Scroll& s) { return s.precise ? s.pixelX : pointsPerLine * s.angleX / notch; }
double vertical(const Scroll& s) { return s.precise ? s.pixelY : pointsPerLine * s.angleY / notch; }

}  // namespace

PinchStep pinchStep(const WaveAxis& axis, double magnification, double last, double startX) {
    return {magnification / last, magnification, axis.fractionAt(startX)};
}

std::optional<double> scrollPan(const Scroll& scroll, bool waveHovered, bool zoomed, double paneWidth) {
    const double dx = horizontal(scroll);
    const double dy = vertical(scroll);
    if (!waveHovered || !zoomed || !(std::abs(dx) > std::abs(dy)) || !(paneWidth > 0)) return std::nullopt;
    return -dx / paneWidth;
}

std::optional<double> wheelZoomFactor(const Scroll& scroll) {
    const double points = scroll.precise ? scroll.pixelY : 25 * scroll.angleY / notch;
    if (points == 0 || !std::isfinite(points)) return std::nullopt;
    return std::pow(2.0, points / 100);
}

}  // namespace kiv::PaneGestures
