#pragma once

#include "library/wave_axis.h"

#include <optional>

namespace kiv::PaneGestures {

// The bar count every zoom of the pane passes to the model (pinch, Ctrl+wheel and the zoom row alike),
// so the narrowest window does not depend on how wide the pane happens to be.
inline constexpr int zoomBarCount = 133;

// One change of a running pinch: the zoom factor since the last change, the magnification to keep,
// and the anchor (the fraction under the point where the fingers started).
struct PinchStep {
    double factor = 1;
    double pinch = 1;
    double anchor = 0;
    bool operator==(const PinchStep&) const = default;
};
// `magnification` is the gesture's total (1 at its start); `last` the one of the previous change;
// `startX` where the gesture began along the strip.
PinchStep pinchStep(const WaveAxis& axis, double magnification, double last, double startX);

// A scroll event as it reaches the pane: pixel deltas from a touchpad (precise) or the wheel's
// angle in eighths of a degree (120 a notch, one line).
struct Scroll {
    double pixelX = 0;
    double pixelY = 0;
    double angleX = 0;
    double angleY = 0;
    bool precise = false;
};
// The pan of the zoom window, in widths of the window, or none when the event is not the pane's (it
// then goes on to the views under the pointer): only sideways scrolling over a zoomed waveform pans.
// `paneWidth` is the pane's width when the event arrives.
std::optional<double> scrollPan(const Scroll& scroll, bool waveHovered, bool zoomed, double paneWidth);

// Ctrl+wheel stands in for a pinch where the pointing device gives none: the factor of one event,
// upwards zooming in; 100 points of touchpad scrolling or four wheel notches double the magnification.
std::optional<double> wheelZoomFactor(const Scroll& scroll);

}  // namespace kiv::PaneGestures
