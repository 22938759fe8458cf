/*
 * Reads a take into interleaved stereo floats and measures how strongly one frequency is present
 * in it. readTake() supplies the samples, channelOf() picks one side, and toneLevel() gives the
 * level that loudestWindow() maximises over overlapping windows.
 */
#include "support/take_samples.h"

#include "platform/files/audio_file_reader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv::test {

double toneLevel(const std::vector<float>& samples, double frequency, double rate) {
    if (samples.empty()) return -200;
    double re = 0;
    double im = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    // Correlating with both cosine and sine makes the result independent of phase. A sine of
    // amplitude 0.5 over whole periods sums to 0.25 per sample, doubled to 0.5, which is about -6
    // dBFS.
    const double amplitude = 2 * std::hypot(re, im) / static_cast<double>(samples.size());
    // 1e-10 is -200 dB, so the floor joins up and log10 never sees zero.
    return amplitude > 1e-10 ? 20 * std::log10(amplitude) : -200;
}

double loudestWindow(const std::vector<float>& interleaved, int channel, double frequency, double rate) {
    const auto samples = channelOf(interleaved, channel);
    const auto window = static_cast<std::size_t>(rate / 4);
    double loudest = -200;
    // At 48 kHz a window is 12000 frames and moves by 6000. Samples shorter than one window give
    // -200.
    for (std::size_t start = 0; start + window <= samples.size(); start += window / 2)
        loudest = std::max(loudest, toneLevel({samples.begin() + static_cast<std::ptrdiff_t>(start),
                                               samples.begin() + static_cast<std::ptrdiff_t>(start + window)},
                                              frequency, rate));
    return loudest;
}

std::vector<float> channelOf(const std::vector<float>& interleaved, int channel, std::size_t fromFrame) {
    std::vector<float> out;
    // Needs both samples of a frame, so a half frame at the end is dropped and a start past the
    // end gives an empty result.
    for (std::size_t frame = fromFrame; 2 * frame + 1 < interleaved.size(); ++frame)
        out.push_back(interleaved[2 * frame + static_cast<std::size_t>(channel)]);
    return out;
}

std::vector<float> readTake(const QString& path, double* rate) {
    const auto file = openAudioFile(path);
    if (rate) *rate = file->format().sampleRate;
    std::vector<float> samples(static_cast<std::size_t>(file->format().frames) * 2);
    const auto got = file->read(samples, file->format().frames);
    // A read may return fewer frames than the format announced; the unfilled tail must not pass
    // for silence.
    samples.resize(static_cast<std::size_t>(got) * 2);
    return samples;
}

}  // namespace kiv::test
