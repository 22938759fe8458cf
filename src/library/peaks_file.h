#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kiv {

// A clip's peaks file: 32-bit floats in native byte order, no header, one per 5 ms bucket of the
// master. Nothing when the file cannot be read or its length is not a whole number of floats.
std::optional<std::vector<float>> readPeaks(const QString& path);

// Writes the whole file atomically. Throws CaptureError when it cannot.
void writePeaks(const QString& path, std::span<const float> peaks);

// Bucket i of n covers the fractions (from, to) of the peaks' span that range(i) gives.
using PeakRange = std::function<std::pair<double, double>(std::int64_t)>;

// The peaks reduced to n bars: the largest value of each bucket; every bucket covers at least one value.
std::vector<float> peakBuckets(std::span<const float> peaks, std::int64_t n, const PeakRange& range);

}  // namespace kiv
