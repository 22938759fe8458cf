/*
 * Chooses which time labels fit under a waveform strip and where they stand. timeLabels places the
 * start label, lets one of two helpers fill the middle (bar starts with a beat grid, even seconds
 * without) and adds the end label if there is room. The helpers share prevRight, the right edge of
 * the last label placed, and work from left to right so that labels keep their distance. A zoomed
 * axis takes a separate path with steps chosen from the visible time. Times count from the audible
 * start, not from the start of the clip.
 */
#include "library/time_labels.h"

#include "library/recording.h"
#include "library/time_text.h"

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

using TimeLabels::Alignment;
using TimeLabels::Label;

constexpr double labelWidth = 36;
constexpr double halfLabel = 18;
const QChar minusSign{0x2212};

QString signedWholeSeconds(double seconds) {
    const double n = std::round(seconds);
    // The sign is tested after rounding, so -0.4 s shows as 0:00 without a minus.
    if (n < 0) return minusSign + minutesSeconds(-n);
    return minutesSeconds(n);
}

// Middle labels at 2, 5 or 10 s steps from the audible start.
void addSecondLabels(const Recording& clip, const WaveAxis& axis, double x1, double& prevRight,
                     std::vector<Label>& labels) {
    const double d = clip.duration;
    // A 20 s clip steps by 5 s. On the standard strip, untrimmed and with no leading silence, 5,
    // 10 and 15 s fall at x = 166.25, 332.5 and 498.75; with x1 at 662 these three fit and 20 s
    // does not.
    const double step = d <= 12 ? 2 : (d <= 30 ? 5 : 10);
    for (double k = 1;; ++k) {
        const double time = axis.a * d + k * step;
        if (time > d + 1e-6) break;
        if (axis.trimsSilence && time > axis.b * d) break;
        const double x = axis.pointsPerClip() * (time / d - axis.origin);
        // x only grows with k: once a label no longer keeps clear of the end label, none will.
        if (!((x1 - labelWidth) - (x + halfLabel) >= 56)) break;
        if (x - halfLabel >= prevRight + 6) {
            labels.push_back({minutesSeconds(std::round(k * step)), x, Alignment::center});
            prevRight = x + halfLabel;
            continue;
        }
        // Steps too close to the previous label add nothing: go on from the first that might.
        const double clear = ((prevRight + 6 + halfLabel) / axis.pointsPerClip() + axis.origin) * d;
        const double next = std::floor((clear - axis.a * d) / step) - 1;
        if (next > k) k = next;
    }
}

// Middle labels on the ticks that start bars, thinned by powers of two to at least 112 points apart.
void addBarLabels(const Recording& clip, const WaveAxis& axis, const BeatGrid& grid, double x1, double& prevRight,
                  std::vector<Label>& labels) {
    const double w = axis.width();
    struct Candidate { double x; double time; };
    std::vector<Candidate> candidates;
    const std::int64_t last = std::max<std::int64_t>(grid.last(), 0);
    for (std::int64_t i = 0; i <= last; ++i) {
        if (!grid.startsBar(i)) continue;
        const double fraction = grid.fraction(i);
        // Bars before the visible part are held at x = 0, while those past the right end are
        // dropped below.
        const double x = std::max(roundedX(axis.pointsPerClip() * (fraction - axis.origin) - 2.5), 0.0);
        if (x <= w) candidates.push_back({x, fraction * clip.duration});
    }
    std::size_t stride = 1;
    if (candidates.size() >= 2) {
        const double gap = candidates[1].x - candidates[0].x;
        // Two candidates at the same point (both before the strip) thin out to the first alone.
        while (static_cast<double>(stride) * gap < 112 && stride < candidates.size()) stride *= 2;
    }
    for (std::size_t n = 0; n < candidates.size(); n += stride) {
        const double x = candidates[n].x;
        // g is the left edge of a label centred on the tick but kept inside the strip; f moves it
        // right if the previous label is in the way. For x = 100 and prevRight = 80, g is 82 and f
        // is 86.
        const double g = std::max(std::min(x - halfLabel, w - labelWidth), 0.0);
        const double f = std::max(g, prevRight + 6);
        // A label pushed more than 2 points past its tick is dropped, as is one that leaves the
        // strip or comes within 56 points of the end label's space. prevRight then stays as it was
        // for the next candidate.
        if (f > x + 2 || f > w - labelWidth || (x1 - labelWidth) - (f + labelWidth) < 56) continue;
        const QString text = signedWholeSeconds(candidates[n].time - axis.a * clip.duration);
        // Exact comparison is sound here, because f is either g itself or a larger value.
        if (f == g) {
            labels.push_back({text, f + halfLabel, Alignment::center});
        } else {
            labels.push_back({text, f, Alignment::leading});
        }
        prevRight = f + labelWidth;
    }
}

}  // namespace

std::vector<Label> timeLabels(const Recording& clip, const WaveAxis& axis, const std::optional<BeatGrid>& grid) {
    // Written as a negation so that a NaN duration is refused too; the helpers divide by it.
    if (!(clip.duration > 0) || !std::isfinite(clip.duration)) return {};
    if (axis.zoom) return zoomedTimeLabels(clip, axis);
    const double w = axis.width();
    const double x0 = regionStartX(axis, grid, clip.silenceStart);
    const double x1 = std::min(regionEndX(axis, grid, 1 - clip.silenceEnd) + 1, w);

    std::vector<Label> labels;
    const double startX = std::max(std::min(x0, w - labelWidth), 0.0);
    labels.push_back({signedMinutesSeconds(0), startX, Alignment::leading});
    double prevRight = startX + labelWidth;
    if (grid) {
        addBarLabels(clip, axis, *grid, x1, prevRight, labels);
    } else {
        addSecondLabels(clip, axis, x1, prevRight, labels);
    }
    // Only the start label needs checking, since the helpers already kept middle labels 56 points
    // clear of this space.
    if (x1 - labelWidth >= startX + labelWidth + 6)
        labels.push_back({signedMinutesSeconds((1 - clip.silenceEnd - clip.silenceStart) * clip.duration), x1,
                          Alignment::trailing});
    return labels;
}

std::vector<Label> zoomedTimeLabels(const Recording& clip, const WaveAxis& axis) {
    const double d = clip.duration;
    const double lo = axis.origin;
    const double hi = axis.visibleUpper();
    const double visible = (hi - lo) * d;
    if (!(visible > 0) || !std::isfinite(visible)) return {};
    const double w = axis.width();
    const double perSecond = w / visible;
    double h = 60;
    // The first step that spans 90 points wins. With 10 s visible on 662 points a second takes
    // 66.2, so 1 s is too tight and 2 s (132.4) is used.
    for (const double candidate : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 60.0}) {
        if (perSecond * candidate >= 90) {
            h = candidate;
            break;
        }
    }
    std::vector<Label> labels;
    const double start = axis.a * d;
    // n counts steps from the audible start, so labels stay on round values while the window
    // moves; it is negative where the window begins before that start.
    for (double n = std::ceil((lo * d - start) / h);; ++n) {
        const double r = n * h;
        const double time = start + r;
        if (!(time <= hi * d + 1e-9)) break;
        const double x = axis.pointsPerClip() * (time / d - axis.origin);
        // A label that would be cut off at either end is left out rather than shifted, as its
        // centre marks the exact time.
        if (x - halfLabel < 0 || x + halfLabel > w) continue;
        const double shown = std::max(r, 0.0);
        labels.push_back({h < 1 ? minutesSecondsTenths(shown) : minutesSeconds(std::round(shown)), x,
                          Alignment::center});
    }
    return labels;
}

}  // namespace kiv
