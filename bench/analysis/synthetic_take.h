// Synthetic music for the analysis benchmarks: drum hits on the beat under tones that change every
// bar, with a little noise, and the take file the recorder would have written from it.
#pragma once

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace kiv::bench {

struct SyntheticMusic {
    double bpm = 120;
    double drum = 0.5;                       // amplitude of the 70 Hz hit
    double tone = 0.1;                       // amplitude of each tone
    std::vector<std::vector<double>> bars;   // the tones of each bar in hertz, bar after bar, repeated
};

inline std::vector<float> render(const SyntheticMusic& music, double seconds, int rate) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.01f);
    const double period = 60 / music.bpm;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double sinceBeat = std::fmod(t, period);
        const auto& tones = music.bars[static_cast<std::size_t>(t / (4 * period)) % music.bars.size()];
        double x = music.drum * std::sin(2 * std::numbers::pi * 70 * sinceBeat) * std::exp(-sinceBeat * 25);
        for (const double hz : tones) x += music.tone * std::sin(2 * std::numbers::pi * hz * t);
        samples[i] = static_cast<float>(x) + noise(random);
    }
    return samples;
}

// The mono samples on both channels of a 32-bit float CAF, as a take is written.
inline void writeStereoCaf(const QString& path, std::span<const float> mono, int rate, int endian = SF_ENDIAN_LITTLE) {
    std::vector<float> stereo;
    stereo.reserve(mono.size() * 2);
    for (const float x : mono) stereo.insert(stereo.end(), {x, x});
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = rate;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT | endian;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    sf_writef_float(file, stereo.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(file);
}

}  // namespace kiv::bench
