// Exports of a 3-minute 48 kHz stereo clip in every format, beside the `lame` command-line encoder at
// the same settings on the same audio. Run: kiv_bench_export --benchmark_repetitions=3
#include "library/export/export_writer.h"
#include "library/library_folders.h"
#include "library/recording.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

// At this rate, 180 s make 8,640,000 frames, or 17,280,000 floats in stereo.
constexpr int rate = 48'000;
constexpr double seconds = 180;

// A chord of plucked-like partials with a little noise: closer to music than a pure tone.
std::vector<float> musicLikeAudio() {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(frames * 2);
    const double notes[] = {110, 220, 277.18, 329.63, 440, 659.25};
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The notes are struck again every 0.5 s and fade to exp(-1.5), about 22 %, just before
        // the next stroke.
        const double envelope = std::exp(-3.0 * std::fmod(t, 0.5));
        double value = 0;
        // Six partials divided by 8 reach at most 0.75. With the noise that stays below 1, so the
        // 16-bit file does not clip.
        for (const double note : notes) value += std::sin(2 * std::numbers::pi * note * t) * envelope / 8;
        // A linear congruential generator that relies on unsigned arithmetic wrapping at 32 bits.
        // Starting from 1, it gives the same noise on each run.
        state = state * 1'664'525u + 1'013'904'223u;
        // The upper 24 bits become a fraction from 0 up to 1, which is then centred and scaled to
        // between -0.025 and 0.025.
        const double noise = (double(state >> 8) / double(1u << 24) - 0.5) * 0.05;
        samples[2 * i] = float(value + noise);
        // The right channel is quieter and its noise is inverted, so the channels differ and a
        // joint stereo encoder has a side signal to code.
        samples[2 * i + 1] = float(value * 0.8 - noise);
    }
    return samples;
}

void writeFile(const QString& path, int format, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // The length is passed in frames, half the number of floats. libsndfile converts the floats to
    // the sample format named in `format`.
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
    sf_close(file);
}

struct Fixture {
    QTemporaryDir home;
    kiv::Recording clip;
    QString wav16;  // the same audio for the lame command
    Fixture() {
        // The variables must be set before recordingsFolder() is first called below, so that the
        // master goes into the temporary home.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
        // sf_open does not create missing folders, so the folder has to exist before the master is
        // written.
        QDir().mkpath(kiv::recordingsFolder());
        const auto samples = musicLikeAudio();
        writeFile(kiv::recordingsFolder() + "/master.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, samples);
        wav16 = home.filePath("input.wav");
        writeFile(wav16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
        clip.id = QUuid::createUuid();
        clip.title = "Bench";
        clip.duration = seconds;
        clip.inF = 0;
        clip.outF = 1;
        clip.bpm = 120;
        clip.key = "A minor";
        // Only the file name is stored, and it must match the one written into the recordings
        // folder above.
        clip.masterFile = "master.caf";
    }
};

Fixture& fixture() {
    // Built on first use and then shared by all the benchmarks, so the audio is synthesised and
    // written once.
    static Fixture instance;
    return instance;
}

void exportIn(benchmark::State& state, kiv::ExportFormat format) {
    // Fetching the fixture before the loop keeps its setup out of the measured time.
    Fixture& f = fixture();
    // Each iteration exports to this same path, and the format's raw value serves as the
    // extension.
    const QString destination = f.home.filePath("out." + kiv::rawValue(format));
    for (auto _ : state) kiv::writeExport(f.clip, format, destination, nullptr, kiv::ExportQuality::standard, 1.0f);
}

void BM_ExportWav16(benchmark::State& state) { exportIn(state, kiv::ExportFormat::wav); }
void BM_ExportMp3(benchmark::State& state) { exportIn(state, kiv::ExportFormat::mp3); }
void BM_ExportM4a(benchmark::State& state) { exportIn(state, kiv::ExportFormat::m4a); }

// The reference: LAME's own command line, constant 320 kbps, joint stereo, quality 2.
void BM_LameCommandLine(benchmark::State& state) {
    Fixture& f = fixture();
    // The single quotes keep a path with spaces as one shell argument.
    const QString command = QString("lame --quiet --cbr -b 320 -m j -q 2 '%1' '%2'").arg(f.wav16, f.home.filePath("lame.mp3"));
    for (auto _ : state) {
        // Starting the shell and the encoder is part of the measured time. A nonzero status, such
        // as the shell's 127 when lame is not installed, marks the benchmark as failed.
        if (std::system(command.toLocal8Bit().constData()) != 0) state.SkipWithError("lame failed");
    }
}

}  // namespace

// Wall time is needed for a fair comparison, because lame runs in a child process whose CPU time
// is not counted as this process's own.
BENCHMARK(BM_ExportWav16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LameCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportM4a)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
