/*
 * Turns a clip's in and out fractions into whole frame positions in its master file.
 */
#include "library/kept_frames.h"

#include "library/recording.h"

#include <algorithm>
#include <cmath>

namespace kiv {

KeptFrames keptFrames(const Recording& clip, std::int64_t frameCount) {
    const double base = clip.fullTake ? clip.fullTake->duration : clip.duration;
    double from = clip.inF;
    double to = clip.outF;
    if (base > 0) {
        // With a 10 s take, a 4 s clip, cropStart 3 and inF 0.25, from is (1 + 3) / 10 = 0.4.
        from = (clip.inF * clip.duration + clip.cropStart) / base;
        to = (clip.outF * clip.duration + clip.cropStart) / base;
    }
    const auto place = [frameCount](double fraction) {
        const double frame = std::round(fraction * static_cast<double>(frameCount));
        // Written as a negation so NaN also gives 0.
        if (!(frame > 0)) return std::int64_t{0};
        return frame >= static_cast<double>(frameCount) ? frameCount : static_cast<std::int64_t>(frame);
    };
    return {place(from), place(to)};
}

}  // namespace kiv
