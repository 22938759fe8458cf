/*
 * Builds a cue by adding layers into one zeroed buffer, then encodes it as 16-bit WAV. The layers
 * are summed as floats without limiting; wavData() clamps the result. The noise in the clicks is
 * the one random part, so the same random bits give the same cue.
 */
#include "audio/record_sounds.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace kiv {
namespace {

constexpr double rate = RecordSounds::sampleRate;

// A value in −1 … 1 from 53 random bits.
double uniformNoise(const RecordSounds::RandomBits& random) {
    // The 53 bits left fit a double exactly; divided by 2^53 they span 0 to just under 1, so 0
    // gives -1 and 2^52 gives 0.
    const auto bits = random() >> 11;
    return static_cast<double>(bits) / 9007199254740992.0 * 2 - 1;
}

void addAt(std::vector<float>& buffer, std::int64_t index, double value) {
    if (index >= 0 && index < static_cast<std::int64_t>(buffer.size())) buffer[index] += static_cast<float>(value);
}

void append32(QByteArray& bytes, std::uint32_t value) {
    const std::uint32_t little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), 4);
}

void append16(QByteArray& bytes, std::uint16_t value) {
    const std::uint16_t little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), 2);
}

}  // namespace

RecordSounds::RandomBits RecordSounds::systemRandom() {
    return [] {
        // One device per thread, so threads that draw at once share no state.
        thread_local std::random_device device;
        return (std::uint64_t{device()} << 32) | device();
    };
}

std::vector<float> RecordSounds::synthesize(bool start, int count, const RandomBits& random) {
    std::vector<float> buffer(cueSamples, 0.0f);
    addClick(buffer, 0, 2200, 120, 0.42, random);
    // The list adds count - 1 ticks, 10 ms apart and each 70 Hz lower: three clips give 2730 Hz at
    // 10 ms and 2660 Hz at 20 ms, and one clip or none gives no tick.
    for (int k = 1; k <= std::min(count, 12) - 1; ++k) addClick(buffer, k * 0.01, 2800 - 70.0 * k, 0, 0.1, random);
    addSweep(buffer, start);
    return buffer;
}

void RecordSounds::addClick(std::vector<float>& buffer, double at, double centre, double thump, double gain,
                            const RandomBits& random) {
    const auto s0 = static_cast<std::int64_t>(at * rate);
    const double w = 2 * std::numbers::pi * centre / rate;
    // Band-pass filter with a Q of 1.1 and unit gain at the centre; its middle input coefficient
    // is zero, so x1 is missing from the sum below.
    const double alpha = std::sin(w) / 2.2;
    const double a0 = 1 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i <= 2115; ++i) {
        // The noise fades out over 529 samples (12 ms); the zeros after it let the filter ring out
        // until 48 ms.
        const double x = i <= 528 ? uniformNoise(random) * std::pow(1 - i / 529.0, 3) : 0.0;
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        addAt(buffer, s0 + i, gain * y);
    }
    if (thump <= 0) return;
    double phase = 0;
    const double peak = 0.9 * gain;
    for (int j = 0; j <= 3968; ++j) {
        const double t = j / rate;
        // Summing the phase step by step keeps the sine unbroken while the pitch falls, here from
        // 120 Hz to 66 Hz over 70 ms.
        phase += 2 * std::numbers::pi * thump * std::pow(0.55, std::min(t / 0.07, 1.0)) / rate;
        const double amplitude = peak * std::pow(0.0001 / peak, std::min(t / 0.08, 1.0));
        addAt(buffer, s0 + j, amplitude * std::sin(phase));
    }
}

void RecordSounds::addSweep(std::vector<float>& buffer, bool start) {
    const double f0 = start ? 40 : 150, f1 = start ? 150 : 40;
    double phase = 0;
    // 10584 samples are the sweep's 0.24 s. They are written without a bounds check, so the buffer
    // must be at least that long.
    for (int i = 0; i < 10584; ++i) {
        const double t = i / rate;
        const double f = f0 * std::pow(f1 / f0, t / 0.24);
        phase += f / rate;
        const double triangle = 4 * std::fabs(phase - std::floor(phase + 0.5)) - 1;
        // Rises from 0.0001 to 0.22 in 52.8 ms, then falls back to 0.0001 at 0.24 s, so neither
        // end clicks.
        const double envelope =
            t < 0.0528 ? 0.0001 * std::pow(2200.0, t / 0.0528) : 0.22 * std::pow(1 / 2200.0, (t - 0.0528) / 0.1872);
        buffer[i] += static_cast<float>(triangle * envelope);
    }
}

std::optional<QByteArray> RecordSounds::wavData(std::span<const float> samples) {
    const std::uint64_t dataBytes = 2 * std::uint64_t{samples.size()};
    if (samples.size() > 2147483647u || 36 + dataBytes > 0xFFFFFFFFu) return std::nullopt;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(44 + dataBytes));
    bytes.append("RIFF", 4);
    append32(bytes, static_cast<std::uint32_t>(36 + dataBytes));
    bytes.append("WAVEfmt ", 8);
    append32(bytes, 16);
    append16(bytes, 1);
    append16(bytes, 1);
    // RecordSoundPlayer::wavSamples refuses a rate other than sampleRate, so this and the byte
    // rate below must change together with that constant.
    append32(bytes, 44100);
    append32(bytes, 88200);
    append16(bytes, 2);
    append16(bytes, 16);
    bytes.append("data", 4);
    append32(bytes, static_cast<std::uint32_t>(dataBytes));
    for (float x : samples) {
        // NaN and infinity become silence, as converting them to an integer is undefined. 1.0
        // gives 32767 and -1.0 gives -32767.
        const double limited = std::isfinite(x) ? std::clamp(static_cast<double>(x), -1.0, 1.0) : 0.0;
        append16(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(limited * 32767)));
    }
    return bytes;
}

}  // namespace kiv
