/*
 * Computes popup menu heights and the bar sizes of the input and playing meters, without keeping
 * state between calls.
 */
#include "views/geometry/popup_metrics.h"

#include "views/theme/motion.h"

#include <algorithm>
#include <cmath>

namespace kiv {

qreal PopupMetrics::clipMenuHeight(int rows) {
    return rowHeight * rows + (rows >= 2 ? separatorHeight : 0) + 2 * cardPadding;
}

// Five rows: 200 + 17 + 16 = 233.
qreal PopupMetrics::rowMenuHeight() { return clipMenuHeight(5); }

qreal PopupMetrics::inputMeterScale(double level) {
    // The floor keeps log10 away from zero; a level of 0.1 is −20 dB and reads 0.6.
    const double decibels = 20 * std::log10(std::max(level, 0.000001));
    return std::clamp((decibels + 50) / 50, 0.4, 1.0);
}

qreal PopupMetrics::inputMeterBarHeight(double level, int bar) {
    static constexpr double weights[] = {0.75, 1.0, 0.85};
    const double weight = weights[std::clamp(bar, 0, 2)];
    // The minimum is applied again because the weight can undercut it: 0.75 × 0.4 is 0.3, raised
    // to 0.4.
    return std::max(weight * inputMeterScale(level), 0.4) * meterHeight;
}

qreal PopupMetrics::levelMeterScale(double seconds, int bar, bool reduceMotion) {
    if (reduceMotion) return 0.7;
    // Each bar rises and falls on a 1.2 s cycle, the bars 0.4 s apart.
    const double phase = std::fmod(std::max(seconds, 0.0) + 0.4 * bar, 1.2) / 1.2;
    const double triangle = phase < 0.5 ? 2 * phase : 2 * (1 - phase);
    return 0.4 + 0.6 * MotionMath::curveValue(easeInOutCurve, triangle);
}

}  // namespace kiv
