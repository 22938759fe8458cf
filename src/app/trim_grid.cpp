#include "app/trim_grid.h"

#include <cmath>

namespace kiv::TrimGrid {
namespace {

constexpr double defaultStripWidth = 662;  // 133 bars on a 5-point pitch, less the last gap
constexpr double narrowestStep = 8;        // points
// A grid needs more walking back than any strip has ticks only for a first beat far outside the clip.
constexpr double mostTicks = 1e7;

}  // namespace

std::int64_t BeatGrid::last() const {
    const double ticks = std::floor((end - first) / step + 1e-9);
    if (!(std::fabs(ticks) < mostTicks)) return ticks > 0 ? static_cast<std::int64_t>(mostTicks) : -1;
    return static_cast<std::int64_t>(ticks);
}

std::optional<BeatGrid> beatGrid(const Recording& clip, const std::optional<WaveAxis>& axis) {
    // The beat comes from the tempo when there is one, so the tempo itself must be usable: a stored 0,
    // NaN or infinity would give an endless or empty step.
    const std::optional<double> tempo = clip.beatTempo();
    if (!clip.bpm || *clip.bpm <= 0 || !tempo || !std::isfinite(*tempo) || *tempo <= 0) return std::nullopt;
    if (!clip.firstBeat || !std::isfinite(*clip.firstBeat) || !(clip.duration > 0) || !std::isfinite(clip.duration))
        return std::nullopt;

    const double width = axis ? axis->scale * (5.0 * static_cast<double>(axis->geometry.count) - 3) : defaultStripWidth;
    const double beat = 60.0 / *tempo / clip.duration;
    const std::int64_t phase0 = clip.barPhase.value_or(0);

    BeatGrid grid;
    if (width * beat >= narrowestStep) {
        grid.first = *clip.firstBeat / clip.duration;
        grid.step = beat;
        grid.beatsPerStep = 1;
    } else {
        grid.first = *clip.firstBeat / clip.duration + static_cast<double>(phase0) * beat;
        const double bar = 4 * beat;
        if (width * bar >= narrowestStep) {
            grid.step = bar;
            grid.beatsPerStep = 4;
        } else if (width * 4 * bar >= narrowestStep) {
            grid.step = 4 * bar;
            grid.beatsPerStep = 16;
        } else {
            return std::nullopt;
        }
    }
    if (!(grid.step > 0) || !std::isfinite(grid.first)) return std::nullopt;

    // Walk back to the tick just after the sound starts (60 ms of slack); a first tick already
    // before that stays where it is.
    const double lower = clip.silenceStart - 0.06 / clip.duration;
    if ((grid.first - lower) / grid.step > mostTicks) return std::nullopt;
    std::int64_t walked = 0;
    while (grid.first - grid.step >= lower) {
        grid.first -= grid.step;
        ++walked;
    }
    grid.end = 1 - clip.silenceEnd;
    if (grid.end < grid.first) return std::nullopt;
    grid.phase = grid.beatsPerStep == 1 ? (phase0 + walked) % 4 : 0;
    return grid;
}

std::optional<std::int64_t> gridIndex(const BeatGrid& grid, double t) {
    const double k = std::round((t - grid.first) / grid.step);
    if (!(k >= 0) || k > mostTicks) return std::nullopt;
    const auto index = static_cast<std::int64_t>(k);
    const std::int64_t last = grid.last();
    if (last >= 0 ? index > last : index != 0) return std::nullopt;
    if (!(std::fabs(t - grid.fraction(index)) < 1e-6)) return std::nullopt;
    return index;
}

std::optional<GridPoint> nearestGridPoint(const BeatGrid& grid, double t, const std::function<bool(double)>& accepts) {
    std::optional<GridPoint> best;
    double bestDistance = 0;
    const std::int64_t last = std::max<std::int64_t>(grid.last(), 0);
    for (std::int64_t i = 0; i <= last; ++i) {
        const double point = grid.fraction(i);
        if (!accepts(point)) continue;
        const double distance = std::fabs(point - t);
        if (!best || distance < bestDistance) {
            best = GridPoint{i, point};
            bestDistance = distance;
        }
    }
    return best;
}

GridPoint adjacentGridPoint(const BeatGrid& grid, double t, bool forward) {
    const double u = (t - grid.first) / grid.step;
    const double k = forward ? std::floor(u + 1e-6) + 1 : std::ceil(u - 1e-6) - 1;
    const auto last = static_cast<double>(std::max<std::int64_t>(grid.last(), 0));
    // NaN lands on tick 0, as a point before the grid does.
    const std::int64_t index = k > 0 ? static_cast<std::int64_t>(std::min(k, last)) : 0;
    return {index, grid.fraction(index)};
}

}  // namespace kiv::TrimGrid
