/*
 * Turns the hovered chord or chord name into x ranges on the waveform strip, and finds the chord
 * cell under an x position. Both are pure functions of their arguments.
 */
#include "views/geometry/chord_areas.h"

#include <algorithm>

namespace kiv::ChordAreas {

std::vector<std::pair<double, double>> bands(const Recording& clip, const WaveAxis& axis,
                                             std::optional<int> hoveredChord,
                                             const std::optional<QString>& hoveredName, bool tagShown) {
    // Written as a negated comparison so that a NaN duration is turned away along with zero,
    // before the divisions below.
    if (tagShown || !(clip.duration > 0)) return {};
    std::vector<int> indices;
    const int count = static_cast<int>(clip.chords.size());
    if (hoveredName) {
        for (int i = 0; i < count; ++i)
            if (clip.chords[static_cast<std::size_t>(i)].name == *hoveredName) indices.push_back(i);
    } else if (hoveredChord && *hoveredChord >= 0 && *hoveredChord < count) {
        // A hovered name takes precedence, and an index outside the clip's chords gives no band.
        indices.push_back(*hoveredChord);
    }
    std::vector<std::pair<double, double>> result;
    result.reserve(indices.size());
    const double right = axis.width();
    for (const int i : indices) {
        const ChordSpan& chord = clip.chords[static_cast<std::size_t>(i)];
        const double x0 = std::max(roundedX(axis.xOf(chord.start / clip.duration)), 0.0);
        const double x1 = std::min(roundedX(axis.xOf(chord.end / clip.duration)), right);
        // On a strip 300 wide, a chord from 350 to 380 has its right edge cut to 300 and becomes
        // the band 350 to 351.
        result.emplace_back(x0, std::max(x1, x0 + 1));
    }
    return result;
}

std::optional<int> chordAt(const std::vector<Cell>& cells, double x) {
    const auto found = std::find_if(cells.begin(), cells.end(), [x](const Cell& c) { return c.x <= x && x < c.x1; });
    return found == cells.end() ? std::nullopt : std::optional(found->index);
}

}  // namespace kiv::ChordAreas
