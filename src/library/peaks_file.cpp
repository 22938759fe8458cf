/*
 * Stores peak values as raw floats and reduces them to a requested number of bars. Reading reports
 * failure through an empty optional, writing through an exception, and the reduction works on a
 * span in memory without touching a file.
 */
#include "library/peaks_file.h"

#include "diagnostics/capture_error.h"
#include "platform/core/file_replacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv {

std::optional<std::vector<float>> readPeaks(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // Zero bytes pass this test, so an empty file gives an empty vector, not nothing.
    if (bytes.size() % static_cast<qsizetype>(sizeof(float)) != 0) return std::nullopt;
    std::vector<float> peaks(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    if (!peaks.empty()) std::memcpy(peaks.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return peaks;
}

void writePeaks(const QString& path, std::span<const float> peaks) {
    // The Peaks folder may be missing (a library made by hand, a take adopted at launch).
    QDir().mkpath(QFileInfo(path).absolutePath());
    try {
        replaceFile(path, QByteArrayView(reinterpret_cast<const char*>(peaks.data()),
                                         static_cast<qsizetype>(peaks.size_bytes())));
    } catch (const FileReplacementError& error) {
        throw CaptureError(QStringLiteral("peaks file"), error.code(), error.reason());
    }
}

std::vector<float> peakBuckets(std::span<const float> peaks, std::int64_t n, const PeakRange& range) {
    if (n < 1) return {};
    if (peaks.empty()) return std::vector<float>(static_cast<std::size_t>(n), 0.0f);
    const auto count = static_cast<std::int64_t>(peaks.size());
    // Indices are clamped in floating point first so a fraction far outside 0...1 cannot overflow.
    const auto index = [](double x, double low, double high) {
        // NaN has no integer value, so it becomes the low bound before the cast.
        return static_cast<std::int64_t>(std::clamp(std::isnan(x) ? low : std::ceil(x), low, high));
    };
    std::vector<float> buckets;
    buckets.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const auto [from, to] = range(i);
        // Rounding both ends up makes adjoining ranges meet without overlap: 10 peaks in 4 equal
        // bars give 0-3, 3-5, 5-8 and 8-10, upper ends excluded.
        const std::int64_t lo = index(from * static_cast<double>(count), 0, static_cast<double>(count - 1));
        // As lo is at most count - 1, lo + 1 still fits, and max_element gets a range with at
        // least one value to dereference.
        const std::int64_t hi = index(to * static_cast<double>(count), static_cast<double>(lo + 1),
                                      static_cast<double>(count));
        buckets.push_back(*std::max_element(peaks.begin() + lo, peaks.begin() + hi));
    }
    return buckets;
}

}  // namespace kiv
