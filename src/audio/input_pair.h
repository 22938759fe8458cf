#pragma once

#include <QString>

#include <array>
#include <vector>

namespace kiv {

// A channel pair of an audio input: channels `first` and `first` + 1, or `first` alone when `mono`.
struct InputPair {
    int first = 0;
    bool mono = false;
    bool operator==(const InputPair&) const = default;

    // The two input channels feeding the take's left and right. A one-channel input feeds both sides;
    // a pair beyond the input's channels falls back to its last channel.
    static std::array<int, 2> channelMap(int channelCount, int first, bool mono);

    // "Input 5" or "Inputs 1–2" (no-break space; channels counted from 1).
    static QString label(int first, bool mono);
    QString label() const { return label(first, mono); }

    // The default pairs of n channels: 0–1, 2–3, ...; a last odd channel is a mono pair.
    static std::vector<InputPair> pairs(int channelCount);

    // The default pairs that carry sound, loudest first. A stereo pair with one side under a tenth of
    // the threshold is heard as the other side alone.
    static std::vector<InputPair> heard(const std::vector<float>& levels, float threshold);
};

}  // namespace kiv
