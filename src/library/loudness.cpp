/*
 * Finds a clip's peak, from its stored peaks if it can and by reading through the audio otherwise,
 * and turns a peak into a gain. A peak that could not be measured stays empty, and loudnessGain
 * answers that with 1.
 */
#include "library/loudness.h"

#include "diagnostics/capture_error.h"
#include "library/peaks_file.h"
#include "platform/files/audio_file_reader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kiv {

namespace {

constexpr std::int64_t framesPerRead = 65536;

std::optional<float> largestPeak(const std::optional<QString>& peaksPath) {
    if (!peaksPath) return std::nullopt;
    const auto peaks = readPeaks(*peaksPath);
    if (!peaks || peaks->empty()) return std::nullopt;
    float largest = 0;
    for (const float p : *peaks) largest = std::max(largest, p);
    return largest;
}

}  // namespace

std::optional<float> measurePeak(AudioFileReader& reader) {
    const AudioFileFormat format = reader.format();
    const auto channels = static_cast<std::size_t>(std::max<std::int64_t>(format.channels, 1));
    std::vector<float> buffer(static_cast<std::size_t>(framesPerRead) * channels);
    float largest = 0;
    std::int64_t read = 0;
    while (read < format.frames) {
        std::int64_t n = 0;
        try {
            n = reader.read(buffer, std::min(framesPerRead, format.frames - read));
        } catch (const CaptureError&) {
            return std::nullopt;
        }
        // A read that yields nothing before the stated frame count would otherwise loop forever; a
        // short one just advances by what it got.
        if (n <= 0) return std::nullopt;
        const auto samples = static_cast<std::size_t>(n) * channels;
        for (std::size_t i = 0; i < samples; ++i) largest = std::max(largest, std::fabs(buffer[i]));
        read += n;
    }
    return largest;
}

float loudnessGain(bool normalizeOn, std::optional<float> masterPeak) {
    // Written as negated comparisons so that a NaN peak also gives 1, as silence and peaks already
    // at the target do.
    if (!normalizeOn || !masterPeak || !(*masterPeak > 0) || !(*masterPeak < normalizeTarget)) return 1;
    // A peak of 0.5 gives about 1.78; 0.01 would give 89 and is capped at 15.85.
    return std::min(normalizeTarget / *masterPeak, normalizeMaxGain);
}

std::optional<float> measurePeak(const QString& audioPath, const std::optional<QString>& peaksPath) {
    // Tests for presence, not value: stored peaks that are all 0 count as an answer, and the audio
    // is not opened.
    if (const auto fromPeaks = largestPeak(peaksPath)) return fromPeaks;
    try {
        const auto reader = openAudioFile(audioPath);
        return measurePeak(*reader);
    } catch (const CaptureError&) {
        return std::nullopt;
    }
}

}  // namespace kiv
