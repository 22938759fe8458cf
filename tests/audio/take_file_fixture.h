/*
 * Reads a whole take back into memory through libsndfile, so that tests can compare its format and
 * samples with what was written.
 */
#pragma once

#include <QString>

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv::test {

// A take file as libsndfile reads it back.
struct ReadTake {
    int sampleRate = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> samples;  // interleaved
    // A ReadTake with no channels yet divides by 1 and gives 0 frames.
    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / (channels ? channels : 1); }
};

inline std::optional<ReadTake> readTake(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file) return std::nullopt;
    ReadTake take{info.samplerate, info.channels, info.format, {}};
    take.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, take.samples.data(), info.frames);
    // The header's frame count sets the first size; this cuts it to the frames really read, so a
    // shorter file leaves no zeros at the end.
    take.samples.resize(static_cast<std::size_t>(read * info.channels));
    sf_close(file);
    return take;
}

}  // namespace kiv::test
