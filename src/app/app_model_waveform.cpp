#include "app/app_model.h"

#include "library/loudness.h"
#include "library/normalize_enabled.h"
#include "library/peaks_file.h"
#include "library/placeholder_waveform.h"

#include <algorithm>
#include <cmath>

namespace kiv {

std::optional<std::vector<float>> AppModel::clipPeaks(const Recording& clip) {
    if (const auto cached = peaksCache.find(clip.id); cached != peaksCache.end() && cached->second)
        return cached->second;
    const auto path = clip.peaksURL();
    if (!path) return std::nullopt;
    auto peaks = readPeaks(*path);
    if (peaks) peaksCache[clip.id] = peaks;
    return peaks;
}

std::vector<double> AppModel::waveformBars(const Recording& clip, const WaveAxis& axis) {
    const std::int64_t count = axis.geometry.count;
    if (count < 1) return {};
    const float gain = loudnessGain(normalizeEnabled(), clip.masterPeak);
    const auto peaks = clipPeaks(clip);
    if (!peaks || peaks->empty()) {
        if (!mockSeeds().contains(clip.id)) return std::vector<double>(static_cast<std::size_t>(count), 0.0);
        std::vector<double> levels = mockWaveform(clip, axis);
        for (double& level : levels) level = std::min(1.0, level * std::sqrt(static_cast<double>(gain)));
        return levels;
    }
    // Bars cover fractions of the clip; the peaks cover the master, which holds the full take while
    // a crop is not final.
    const double full = clip.fullTake ? clip.fullTake->duration : clip.duration;
    const auto intoMaster = [&](double x) { return full > 0 ? (x * clip.duration + clip.cropStart) / full : x; };
    const double span = static_cast<double>(count) * axis.scale;
    const auto range = [&](std::int64_t i) {
        return std::pair{intoMaster(axis.origin + static_cast<double>(i) / span),
                         intoMaster(axis.origin + static_cast<double>(i + 1) / span)};
    };
    std::vector<double> levels;
    levels.reserve(static_cast<std::size_t>(count));
    for (const float value : peakBuckets(*peaks, count, range))
        levels.push_back(std::sqrt(std::clamp(static_cast<double>(value) * gain, 0.0, 1.0)));
    return levels;
}

}  // namespace kiv
