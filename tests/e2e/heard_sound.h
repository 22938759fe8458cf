#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace kiv::test {

// Sound as a file holds it, or as a sink's monitor heard it: interleaved frames.
struct HeardSound {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    double seconds() const { return rate > 0 ? static_cast<double>(frames()) / rate : 0; }
    // The same sound from `frame` on.
    HeardSound from(std::size_t frame) const;
    // The pitch of the first channel's loudest stretch of a tenth of a second (from its zero crossings),
    // when that stretch is louder than `floor` (RMS); nothing while it is silent.
    std::optional<double> tone(double floor = 0.02) const;
    // Seconds of the first channel louder than `floor` (RMS over tenths of a second).
    double loudSeconds(double floor = 0.02) const;
    // The peak amplitude of the first channel's sine at `hz`, over the whole sound: a tone played at
    // amplitude 0.25 reads about 0.25, a tone that is not there about 0.
    double amplitudeAt(double hz) const;
};

// A sound file as libsndfile decodes it; empty when it can't be read.
HeardSound readSoundFile(const QString& path);

}  // namespace kiv::test
