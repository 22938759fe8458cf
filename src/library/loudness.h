#pragma once

#include <QString>

#include <optional>

namespace kiv {

class AudioFileReader;

inline constexpr float normalizeTarget = 0.8912509f;   // -1 dBFS
inline constexpr float normalizeMaxGain = 15.848933f;  // +24 dB

// The gain that brings a clip's peak to -1 dBFS, never above +24 dB and never below 1.
float loudnessGain(bool normalizeOn, std::optional<float> masterPeak);

// The peak level of a clip: the largest value of its peaks file when it has a non-empty one, else the
// largest absolute sample of its audio. Nothing when the audio cannot be opened or cannot be read to
// its end (a peak measured over part of the file would be too low, and the gain would then clip).
std::optional<float> measurePeak(const QString& audioPath, const std::optional<QString>& peaksPath);

// The largest absolute sample of an open audio file; nothing when a read fails before its end.
std::optional<float> measurePeak(AudioFileReader& audio);

}  // namespace kiv
