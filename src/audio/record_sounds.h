#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kiv {

// The start and stop cues: a filtered noise click, up to eleven quieter ticks (one per clip in the
// list) and a pitched triangle sweep, rising for the start and falling for the stop, as 0.3 s of mono
// samples at 44100 Hz, and the 16-bit WAV bytes they are played from.
class RecordSounds final {
public:
    static constexpr int sampleRate = 44100;
    static constexpr int cueSamples = 13230;

    // Uniform random bits; the cue's noise takes the top 53 of each draw.
    using RandomBits = std::function<std::uint64_t()>;

    static std::vector<float> synthesize(bool start, int count, const RandomBits& random = systemRandom());
    // None when the sizes do not fit the 32-bit fields of a WAV header.
    static std::optional<QByteArray> wavData(std::span<const float> samples);

    static RandomBits systemRandom();

private:
    static void addClick(std::vector<float>& buffer, double at, double centre, double thump, double gain,
                         const RandomBits& random);
    static void addSweep(std::vector<float>& buffer, bool start);
};

}  // namespace kiv
