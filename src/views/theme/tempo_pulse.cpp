/*
 * Works out the look of a pulsing circle from the time alone, with no state kept between calls.
 * Without a usable tempo it runs a slow opacity cycle; after that, the time since the tempo was
 * found selects the beats, the fade or the invisible end. Both times must come from the same
 * clock.
 */
#include "views/theme/tempo_pulse.h"

#include "views/theme/motion.h"

#include <algorithm>
#include <cmath>

namespace kiv::TempoPulse {

namespace {

constexpr UnitCurve beatCurve{0.2, 0.7, 0.3, 1.0};
constexpr UnitCurve fadeCurve{0.25, 0.1, 0.25, 1.0};
constexpr double breathSeconds = 1.4;
constexpr double beatingSeconds = 5;
constexpr double fadeSeconds = 0.4;

Look seeking(double elapsed, bool reduceMotion) {
    if (reduceMotion) return {1, 0.6};
    const double q = std::fmod(std::max(elapsed, 0.0), breathSeconds) / breathSeconds;
    // Each half of the cycle runs the curve in full: at 0.35 s q is 0.25, the curve is halfway and
    // the opacity is 0.2 + 0.8 * 0.5 = 0.6.
    const double v = MotionMath::curveValue(easeInOutCurve, (q < 0.5 ? q : q - 0.5) * 2);
    return {1, q < 0.5 ? 0.2 + 0.8 * v : 1 - 0.8 * v};
}

}  // namespace

Look at(double elapsed, std::optional<std::int64_t> bpm, std::optional<double> tempoFoundAt, bool reduceMotion) {
    if (!bpm || *bpm <= 0 || !tempoFoundAt) return seeking(elapsed, reduceMotion);
    const double d = std::max(elapsed - *tempoFoundAt, 0.0);
    if (d < beatingSeconds) {
        if (reduceMotion) return {1, 0.6};
        // At 120 bpm a beat lasts 0.5 s, going from scale 1.3 and opacity 1 towards scale 1 and
        // opacity 0.25.
        const double beat = 60.0 / static_cast<double>(*bpm);
        const double v = MotionMath::curveValue(beatCurve, std::fmod(d, beat) / beat);
        return {1.3 - 0.3 * v, 1 - 0.75 * v};
    }
    const double u = (d - beatingSeconds) / fadeSeconds;
    if (u < 1 && !reduceMotion) return {1, 0.6 * (1 - MotionMath::curveValue(fadeCurve, u))};
    return {1, 0};
}

bool moves(double elapsed, bool takePaused, std::optional<double> tempoFoundAt, bool reduceMotion) {
    if (takePaused) return false;
    if (!tempoFoundAt) return !reduceMotion;
    // Reduced motion counts here too: the look is steady, but it still has to drop from 0.6 to 0
    // after 5 s.
    return elapsed <= *tempoFoundAt + beatingSeconds + fadeSeconds;
}

}  // namespace kiv::TempoPulse
