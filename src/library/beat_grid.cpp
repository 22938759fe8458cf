/*
 * Works out where beat and bar ticks fall on a clip's waveform, and uses them for snapping, bar
 * numbers and the edges of a selected region. Tick positions are fractions of the clip's duration,
 * while beatSeconds and barRange work in seconds. beatGrid picks the tick spacing and the first
 * tick; the lookup functions then address ticks by an index counted from that first one. The
 * region functions turn fractions into x positions, treating an edge that lies on a tick
 * differently from one that does not.
 */
#include "library/beat_grid.h"

#include "library/recording.h"

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

// Tick indices stay far inside what a double counts exactly; beyond that a grid is nonsense anyway.
constexpr double indexLimit = 9.0e15;

// The cast drops any fraction, so callers round first. An index out of range gives none here,
// while boundedIndex clamps it.
std::optional<std::int64_t> wholeIndex(double k) {
    if (!std::isfinite(k) || std::fabs(k) > indexLimit) return std::nullopt;
    return static_cast<std::int64_t>(k);
}

// NaN must be caught first, since clamp would let it through to an undefined cast.
std::int64_t boundedIndex(double k) {
    if (std::isnan(k)) return -1;
    return static_cast<std::int64_t>(std::clamp(k, -indexLimit, indexLimit));
}

// The truncating remainder of (a + b) by 4, without overflowing for a bar phase read from disk.
std::int64_t phaseOf(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum % 4;
    // Overflow needs two values of the same sign, so adding their remainders keeps both the sign
    // and the result of the full sum.
    return (a % 4 + b % 4) % 4;
}

// The % operator keeps the sign of a negative index; this maps -1 to 3, so bars repeat evenly on
// both sides of zero.
std::int64_t floorMod4(std::int64_t k) { return ((k % 4) + 4) % 4; }

}  // namespace

// The small tolerance keeps a final tick that rounding puts just short of the end: a quotient of
// 7.9999999999 counts as 8.
std::int64_t BeatGrid::last() const { return boundedIndex(std::floor((end - first) / step + 1e-9)); }

// Ticks of a bar or more all start bars. With single beats and a phase of 2, ticks 2, 6 and 10 do.
bool BeatGrid::startsBar(std::int64_t index) const {
    if (beatsPerStep > 1) return true;
    return floorMod4(index - phase) == 0;
}

std::optional<double> beatSeconds(const Recording& clip) {
    const std::optional<double> tempo = clip.beatTempo();
    if (!tempo || !std::isfinite(*tempo) || !(*tempo > 0)) return std::nullopt;
    const double beat = 60 / *tempo;
    // A tiny positive tempo can make the division overflow to infinity, so the result is checked
    // as well.
    if (!(beat > 0) || !std::isfinite(beat)) return std::nullopt;
    return beat;
}

std::optional<BeatGrid> beatGrid(const Recording& clip, const std::optional<WaveAxis>& axis) {
    if (!clip.bpm || *clip.bpm <= 0 || !clip.firstBeat || !std::isfinite(*clip.firstBeat)) return std::nullopt;
    if (!(clip.duration > 0) || !std::isfinite(clip.duration)) return std::nullopt;
    const std::optional<double> beat = beatSeconds(clip);
    if (!beat) return std::nullopt;
    // Without an axis, the spacing is judged on a fixed width.
    const double width = axis ? axis->scale * axis->width() : 662.0;
    const double beatF = *beat / clip.duration;
    const double firstF = *clip.firstBeat / clip.duration;
    const std::int64_t phase0 = clip.barPhase.value_or(0);

    BeatGrid grid;
    // The finest spacing that keeps ticks at least 8 apart wins. For a beat of 0.5 s in a 60 s
    // clip at width 662, beats are about 5.5 apart, too close, but bars are about 22 apart, so
    // each tick is a bar.
    if (width * beatF >= 8) {
        grid.first = firstF;
        grid.step = beatF;
        grid.beatsPerStep = 1;
    } else {
        // Coarse ticks must lie on bar starts, so the grid begins at the first downbeat, barPhase
        // beats after the first beat.
        grid.first = firstF + static_cast<double>(phase0) * beatF;
        const double barF = 4 * beatF;
        if (width * barF >= 8) {
            grid.step = barF;
            grid.beatsPerStep = 4;
        } else if (width * 4 * barF >= 8) {
            grid.step = 4 * barF;
            grid.beatsPerStep = 16;
        } else {
            return std::nullopt;
        }
    }
    if (!std::isfinite(grid.first) || !(grid.step > 0) || !std::isfinite(grid.step)) return std::nullopt;

    // Walk the first tick back to just before the audible start (never forward). A first beat far
    // past the clip is brought near in one jump, so the walk stays short.
    const double lower = clip.silenceStart - 0.06 / clip.duration;
    std::int64_t walked = 0;
    // Stopping two steps short lets the loop below settle the exact tick: a distance of 5002.4
    // steps jumps 5000 and walks 2.
    const double far = std::floor((grid.first - lower) / grid.step) - 2;
    if (far > 1000) {
        const std::optional<std::int64_t> jump = wholeIndex(far);
        if (!jump) return std::nullopt;
        grid.first -= grid.step * far;
        walked = *jump;
    }
    while (grid.first - grid.step >= lower) {
        grid.first -= grid.step;
        walked += 1;
    }
    grid.end = 1 - clip.silenceEnd;
    // Written as a negated comparison so that a NaN end also gives no grid.
    if (!(grid.end >= grid.first)) return std::nullopt;
    // Each step back adds a tick in front and moves the downbeat's index up by one: phase 1 after
    // 5 steps becomes 6 % 4 = 2.
    grid.phase = grid.beatsPerStep == 1 ? phaseOf(phase0, walked) : 0;
    return grid;
}

// Takes the nearest tick, then accepts it only if t lies within a millionth of the clip from it,
// so this tests for being on a tick and does not snap.
std::optional<std::int64_t> gridIndex(const BeatGrid& grid, double t) {
    const std::optional<std::int64_t> k = wholeIndex(std::round((t - grid.first) / grid.step));
    if (!k || *k < 0) return std::nullopt;
    const std::int64_t last = grid.last();
    if (last >= 0 ? *k > last : *k != 0) return std::nullopt;
    if (!(std::fabs(t - grid.fraction(*k)) < 1e-6)) return std::nullopt;
    return k;
}

// Tries the ticks in order, so the time grows with their number. On a tie the earlier tick stays,
// and if accepts refuses them all the result is none.
std::optional<GridPoint> nearestGridPoint(const BeatGrid& grid, double t,
                                          const std::function<bool(double)>& accepts) {
    std::optional<GridPoint> best;
    double bestDistance = 0;
    const std::int64_t last = std::max<std::int64_t>(grid.last(), 0);
    for (std::int64_t i = 0; i <= last; ++i) {
        const double f = grid.fraction(i);
        if (!accepts(f)) continue;
        const double distance = std::fabs(f - t);
        if (!best || distance < bestDistance) {
            best = GridPoint{i, f};
            bestDistance = distance;
        }
    }
    return best;
}

GridPoint adjacentGridPoint(const BeatGrid& grid, double t, bool forward) {
    const double u = (t - grid.first) / grid.step;
    // The tolerance stops a position already on a tick from returning that same tick: at u =
    // 2.9999999, forward gives 4 and backward gives 2.
    const double raw = forward ? std::floor(u + 1e-6) + 1 : std::ceil(u - 1e-6) - 1;
    std::int64_t k = boundedIndex(std::isnan(raw) ? 0 : raw);
    // Past either end, the outermost tick is returned.
    k = k < 0 ? 0 : std::min(k, std::max<std::int64_t>(grid.last(), 0));
    return {k, grid.fraction(k)};
}

// Bars count from 1 at the downbeat. With 2 s bars and the downbeat at 0, the span from 2 to 6 s
// gives bars 2 to 3: a start on a bar line belongs to the bar it opens, an end on one to the bar
// it closes.
std::optional<std::pair<std::int64_t, std::int64_t>> barRange(const Recording& clip, double start, double end) {
    if (!clip.bpm || !clip.firstBeat || !std::isfinite(*clip.firstBeat)) return std::nullopt;
    const std::optional<double> beat = beatSeconds(clip);
    if (!beat) return std::nullopt;
    const double bar = 4 * *beat;
    const double downbeat = *clip.firstBeat + static_cast<double>(clip.barPhase.value_or(0)) * *beat;
    const std::optional<std::int64_t> first = wholeIndex(std::floor((start - downbeat) / bar + 1e-6) + 1);
    const std::optional<std::int64_t> last = wholeIndex(std::ceil((end - downbeat) / bar - 1e-6));
    if (!first || !last) return std::nullopt;
    // Sound before the downbeat is counted in bar 1, and the last bar is never below the first.
    const std::int64_t firstBar = std::max<std::int64_t>(*first, 1);
    return std::pair{firstBar, std::max(*last, firstBar)};
}

QString beatLengthText(std::int64_t beats) {
    // Only whole bars are named as bars: 6 gives "6 beats" and 8 gives "2 bars".
    if (beats % 4 != 0) return QString::number(beats) + QLatin1String(beats == 1 ? " beat" : " beats");
    return QString::number(beats / 4) + QLatin1String(beats == 4 ? " bar" : " bars");
}

double regionStartX(const WaveAxis& axis, const std::optional<BeatGrid>& grid, double t) {
    const double raw = axis.pointsPerClip() * (t - axis.origin);
    if (grid && gridIndex(*grid, t)) return std::max(roundedX(raw - 2.5), 0.0);
    const double bars = static_cast<double>(axis.geometry.count) * axis.scale * (t - axis.origin);
    // Off the grid, the edge snaps to the waveform's bars, spaced 5 apart: position 3.4 gives 15
    // and 3.6 gives 20.
    return 5 * std::max(std::ceil(bars - 0.5), 0.0);
}

double regionEndX(const WaveAxis& axis, const std::optional<BeatGrid>& grid, double t) {
    // This is one past the left edge of the last bar: with 100 bars, 495 + 1 = 496.
    const double rightmost = 5.0 * static_cast<double>(axis.geometry.count) - 4;
    if (grid && gridIndex(*grid, t)) return std::min(roundedX(axis.pointsPerClip() * (t - axis.origin) - 2.5), rightmost);
    return std::min(5.0 * static_cast<double>(axis.barIndex(t) + 1), rightmost);
}

std::pair<double, double> regionSpanX(const WaveAxis& axis, const std::optional<BeatGrid>& grid, double t0,
                                      double t1) {
    const double left = regionStartX(axis, grid, t0);
    const double right = regionEndX(axis, grid, t1);
    // The span never has a negative width, even when the end falls left of the start.
    return {left, std::max(left, right + 1)};
}

}  // namespace kiv
