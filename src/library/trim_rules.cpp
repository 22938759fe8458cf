/*
 * Computes where a trim handle lands for a proposed position. The position is brought into 0...1,
 * then snapped if asked, then held away from the other handle.
 */
#include "library/trim_rules.h"

#include <algorithm>
#include <cmath>

namespace kiv::TrimRules {

double dragTarget(Handle handle, const Recording& clip, Snapping snapping, double proposed) {
    const double m = clip.minimumKeptLength();
    double p = std::isnan(proposed) ? 0.0 : std::clamp(proposed, 0.0, 1.0);
    if (snapping.silenceEdge) {
        if (handle == Handle::end && clip.silenceEnd > 0 && std::fabs(p - (1 - clip.silenceEnd)) < 0.03)
            p = 1 - clip.silenceEnd;
        if (handle == Handle::start && clip.silenceStart > 0 && std::fabs(p - clip.silenceStart) < 0.03)
            p = clip.silenceStart;
    }
    // This limit comes after snapping, so the minimum length wins over a silence edge: with inF at
    // 0.4 and m at 0.1, a proposed 0.45 becomes 0.5.
    if (handle == Handle::end) return std::min(std::max(p, clip.inF + m), 1.0);
    return std::max(std::min(p, clip.outF - m), 0.0);
}

double clamp(Handle handle, const Recording& clip, Snapping snapping, double proposed) {
    return dragTarget(handle, clip, snapping, proposed);
}

}  // namespace kiv::TrimRules
