/*
 * Splits an input's channels into neighbouring pairs, picks those loud enough to count and maps a
 * chosen pair to a take's left and right.
 */
#include "audio/input_pair.h"

#include <algorithm>

namespace kiv {

std::array<int, 2> InputPair::channelMap(int channelCount, int first, bool mono) {
    if (channelCount < 2) return {0, 0};
    // With 4 channels, first 2 gives {2, 3}; first 7 is clamped to 3 and, having no right
    // neighbour, gives {3, 3}.
    const int left = std::min(channelCount - 1, std::max(first, 0));
    const int right = mono || left + 1 >= channelCount ? left : left + 1;
    return {left, right};
}

QString InputPair::label(int first, bool mono) {
    if (mono) return QString("Input\u00A0%1").arg(first + 1);
    return QString("Inputs\u00A0%1\u2013%2").arg(first + 1).arg(first + 2);
}

std::vector<InputPair> InputPair::pairs(int channelCount) {
    std::vector<InputPair> result;
    for (int first = 0; first < channelCount; first += 2) result.push_back({first, first + 1 >= channelCount});
    return result;
}

std::vector<InputPair> InputPair::heard(const std::vector<float>& levels, float threshold) {
    struct Heard {
        InputPair pair;
        float loudness;
    };
    std::vector<Heard> found;
    const float tenth = 0.1f * threshold;
    for (const auto& pair : pairs(static_cast<int>(levels.size()))) {
        const float g = levels[static_cast<std::size_t>(pair.first)];
        if (pair.mono) {
            if (g >= threshold) found.push_back({pair, g});
            continue;
        }
        const float m = levels[static_cast<std::size_t>(pair.first) + 1];
        if (std::max(g, m) < threshold) continue;
        // At threshold 0.5, levels 0.6 and 0.04 become the first channel alone, as 0.04 is under
        // 0.05; 0.6 and 0.1 stay a pair.
        if (m < tenth) found.push_back({{pair.first, true}, g});
        else if (g < tenth) found.push_back({{pair.first + 1, true}, m});
        else found.push_back({pair, std::max(g, m)});
    }
    // Stable, so that equally loud pairs keep their channel order.
    std::stable_sort(found.begin(), found.end(), [](const Heard& a, const Heard& b) { return a.loudness > b.loudness; });
    std::vector<InputPair> result;
    for (const auto& item : found) result.push_back(item.pair);
    return result;
}

}  // namespace kiv
