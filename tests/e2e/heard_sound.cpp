/*
 * Measures recorded sound for the end-to-end tests: its loudness, its pitch and the strength of
 * one frequency. readSoundFile decodes a file into interleaved floats, and the measurements then
 * read the first channel alone, at index frame * channels. Pitch and loud time both rest on rms
 * over stretches of a tenth of a second, while amplitudeAt weighs the sound as a whole.
 */
#include "heard_sound.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace kiv::test {

namespace {

// `first` and `count` are in frames, and callers keep first + count within frames(), since no
// index is checked here.
double rms(const HeardSound& sound, std::size_t first, std::size_t count) {
    double sum = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        const double value = sound.samples[i * static_cast<std::size_t>(sound.channels)];
        sum += value * value;
    }
    return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

}  // namespace

HeardSound HeardSound::from(std::size_t frame) const {
    HeardSound rest{rate, channels, {}};
    // A `frame` past the end is held to frames(), which gives an empty sound with the same rate
    // and channels.
    const std::size_t first = std::min(frame, frames()) * static_cast<std::size_t>(channels);
    rest.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end());
    return rest;
}

std::optional<double> HeardSound::tone(double floor) const {
    const auto stretch = static_cast<std::size_t>(rate / 10);
    if (stretch == 0 || frames() < stretch) return std::nullopt;
    std::size_t loudest = 0;
    double loudestLevel = 0;
    // Stretches overlap by half, so a short burst that straddles two of them still fills most of
    // another. At 48000 Hz a stretch is 4800 frames and the step 2400.
    for (std::size_t first = 0; first + stretch <= frames(); first += stretch / 2) {
        const double level = rms(*this, first, stretch);
        if (level > loudestLevel) {
            loudest = first;
            loudestLevel = level;
        }
    }
    if (loudestLevel < floor) return std::nullopt;
    int crossings = 0;
    const auto channel = static_cast<std::size_t>(channels);
    for (std::size_t i = loudest + 1; i < loudest + stretch; ++i) {
        if ((samples[(i - 1) * channel] < 0) != (samples[i * channel] < 0)) ++crossings;
    }
    // A sine crosses zero twice a cycle: 440 Hz gives about 88 crossings in 0.1 s, and 88 / 2 /
    // 0.1 = 440. One crossing more or less moves the result by 5 Hz.
    return crossings / 2.0 / (static_cast<double>(stretch) / rate);
}

double HeardSound::loudSeconds(double floor) const {
    const auto stretch = static_cast<std::size_t>(rate / 10);
    if (stretch == 0) return 0;
    double loud = 0;
    // No overlap here, unlike in tone, so no moment is counted twice; a tail shorter than a
    // stretch is left out.
    for (std::size_t first = 0; first + stretch <= frames(); first += stretch) {
        if (rms(*this, first, stretch) > floor) loud += 0.1;
    }
    return loud;
}

double HeardSound::amplitudeAt(double hz) const {
    const std::size_t count = frames();
    if (count < 2 || rate <= 0) return 0;
    // A Hann window keeps a strong tone at another frequency from leaking into this one.
    const double step = 2 * M_PI * hz / rate;
    double re = 0, im = 0, weights = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double weight = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(count - 1));
        const double value = weight * samples[i * static_cast<std::size_t>(channels)];
        re += value * std::cos(step * static_cast<double>(i));
        im -= value * std::sin(step * static_cast<double>(i));
        weights += weight;
    }
    // A matching sine of amplitude 0.25 sums to about half of 0.25 times the weights, so doubling
    // and dividing by the weights gives 0.25 back.
    return 2 * std::hypot(re, im) / weights;
}

HeardSound readSoundFile(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file) return {};
    HeardSound sound{info.samplerate, info.channels, {}};
    sound.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, sound.samples.data(), info.frames);
    // Cut to the frames really decoded, so a short read leaves no silent tail; a negative count
    // becomes an empty sound.
    sound.samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)) * static_cast<std::size_t>(info.channels));
    sf_close(file);
    return sound;
}

}  // namespace kiv::test
