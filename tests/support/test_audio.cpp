/*
 * Synthesises test signals as float samples, writes them to audio files with libsndfile, and
 * replays samples from memory through the AudioFileReader interface. The generators return mono,
 * which interleave() spreads to the channel count that writeAudio() or MemoryReader is given.
 */
#include "support/test_audio.h"

#include "diagnostics/capture_error.h"

#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kiv::test {

void writeAudio(const QString& path, const std::vector<float>& interleaved, int channels, int rate,
                AudioFormat format) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    switch (format) {
    case AudioFormat::wav: info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT; break;
    case AudioFormat::caf: info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT; break;
    case AudioFormat::flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
    case AudioFormat::mp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
    }
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // No handle exists after a failed open, so the error is asked for with a null one.
    if (!file) throw std::runtime_error(sf_strerror(nullptr));
    // Integer formats clip rather than wrap.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    const sf_count_t written = frames > 0 ? sf_writef_float(file, interleaved.data(), frames) : 0;
    sf_close(file);
    // Checked after closing, so the handle is released before the throw.
    if (written != frames) throw std::runtime_error("short write");
}

std::vector<float> clickTrack(double bpm, double seconds, int rate, double firstBeat, bool accentDownbeat) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
    const double period = 60 / bpm;
    const auto clickLength = static_cast<std::size_t>(0.02 * rate);
    for (int beat = 0;; ++beat) {
        // Each beat is placed from its index, so rounding errors do not add up: at 120 bpm and 48
        // kHz beat 3 starts at frame 72000.
        const auto start = static_cast<std::size_t>(std::llround((firstBeat + beat * period) * rate));
        if (start >= samples.size()) break;
        const float gain = accentDownbeat && beat % 4 != 0 ? 0.35f : 0.9f;
        for (std::size_t i = 0; i < clickLength && start + i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            // A low thump under a bright tick so both spectrogram bands see the beat.
            const double thump = std::sin(2 * std::numbers::pi * 80 * t) + 0.5 * std::sin(2 * std::numbers::pi * 1500 * t);
            // Added rather than assigned, so clicks that overlap at a very fast tempo mix. The
            // decay leaves about 2% after the click's 20 ms.
            samples[start + i] += static_cast<float>(gain * thump * std::exp(-t * 200));
        }
    }
    return samples;
}

std::vector<float> barTrack(double bpm, double seconds, int rate, double firstBeat, int downbeat) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
    const double period = 60 / bpm;
    // C major, F major, G major, A minor (MIDI notes).
    const int chords[4][3] = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {57, 60, 64}};
    const auto hz = [](int note) { return 440 * std::pow(2.0, (note - 69) / 12.0); };
    for (int beat = 0;; ++beat) {
        const double start = firstBeat + beat * period;
        const auto first = static_cast<std::size_t>(std::llround(start * rate));
        if (first >= samples.size()) break;
        // Also right before the first bar: with downbeat 1, beat 0 gives -1 % 4 = -1, which is no
        // bar start.
        const bool barStart = (beat - downbeat) % 4 == 0;
        // With downbeat 1, beats 1 to 4 give chord 0 and beat 5 gives chord 1; after chord 3 it
        // starts over. Division truncates toward zero, so beats before the downbeat would also get
        // 0, which is why the chord is chosen separately below.
        const auto bar = static_cast<std::size_t>(((beat - downbeat) / 4 + 100) % 4);
        const auto length = static_cast<std::size_t>(period * rate);
        for (std::size_t i = 0; i < length && first + i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            double x = 0.3 * std::sin(2 * std::numbers::pi * 1500 * t) * std::exp(-t * 300);
            if (barStart) x += 0.8 * std::sin(2 * std::numbers::pi * 60 * t) * std::exp(-t * 20);
            // Beats before the first bar start hold the previous bar's chord.
            const auto chord = beat < downbeat ? static_cast<std::size_t>(3) : bar;
            // The chord's phase runs on the track's time, not the beat's, so a held note continues
            // smoothly across beats. Tick and thump restart with each beat.
            for (const int note : chords[chord]) x += 0.08 * std::sin(2 * std::numbers::pi * hz(note) * (start + t));
            samples[first + i] += static_cast<float>(x);
        }
    }
    return samples;
}

std::vector<float> sine(double hz, double seconds, int rate, float amplitude) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return samples;
}

std::vector<float> interleave(const std::vector<float>& mono, int channels) {
    std::vector<float> out;
    out.reserve(mono.size() * static_cast<std::size_t>(channels));
    for (const float x : mono) out.insert(out.end(), static_cast<std::size_t>(channels), x);
    return out;
}

// The frame count uses samples_, not the moved-from parameter; this relies on samples_ being
// declared before format_.
MemoryReader::MemoryReader(std::vector<float> interleaved, int channels, double rate)
    : samples_(std::move(interleaved)),
      format_{rate, channels, static_cast<std::int64_t>(samples_.size()) / channels} {}

// A read that would cross failAt or endAt is shortened to stop there, and the next one meets the
// fault. With failAt 100 and position 40, asking for 100 frames gives 60, then the following read
// throws. If both are set to the same frame, the failure wins.
std::int64_t MemoryReader::read(std::span<float> out, std::int64_t frames) {
    if (failAt && position_ >= *failAt) throw CaptureError(QStringLiteral("sf_readf_float"), 1);
    if (endAt && position_ >= *endAt) return 0;
    // Gives 0 at the end of the samples, the ordinary end of file. The position must not lie
    // beyond that end, or the count turns negative.
    std::int64_t n = std::min(frames, format_.frames - position_);
    if (failAt) n = std::min(n, std::max<std::int64_t>(*failAt - position_, 1));
    if (endAt) n = std::min(n, *endAt - position_);
    const auto channels = static_cast<std::size_t>(format_.channels);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(position_) * channels),
                static_cast<std::size_t>(n) * channels, out.begin());
    position_ += n;
    return n;
}

}  // namespace kiv::test
