/*
 * Synthesises audio masters as float CAF files in the test's Recordings folder and returns a clip
 * with a new id for each. The makers fill an interleaved buffer, pass it to one shared writer and
 * put the bare file name in the clip. A name used twice overwrites the earlier master.
 */
#include "support/test_masters.h"

#include "library/library_folders.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kiv::test {

namespace {

void writeCaf(const QString& path, const std::vector<float>& interleaved, int sampleRate, int channels) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // Ends the program, as the makers have no way to report a failure to their caller.
    if (!file) qFatal("cannot write test master %s", qPrintable(path));
    // libsndfile counts frames here, not samples: 96000 stereo samples are 48000 frames.
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
}

Recording clipFor(const QString& masterName, double seconds) {
    Recording clip;
    clip.id = QUuid::createUuid();
    clip.title = QStringLiteral("Test clip");
    clip.duration = seconds;
    clip.inF = 0;
    clip.outF = 1;
    clip.masterFile = masterName;
    return clip;
}

}  // namespace

QString recordingsFolder() {
    const QString folder = kiv::recordingsFolder();
    // Succeeds too when the folder exists, so the makers can call this each time.
    QDir().mkpath(folder);
    return folder;
}

Recording makeSineClip(const QString& masterName, double seconds, int sampleRate, int channels) {
    // Rounded, since a product just under a whole number would lose a frame if cut off.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * sampleRate));
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double frequency = c == 0 ? 440.0 : 660.0;
            samples[i * channels + c] = 0.5f * float(std::sin(2 * std::numbers::pi * frequency * double(i) / sampleRate));
        }
    }
    writeCaf(recordingsFolder() + "/" + masterName, samples, sampleRate, channels);
    return clipFor(masterName, seconds);
}

Recording makeNoiseClip(const QString& masterName, double seconds) {
    const auto frames = static_cast<std::size_t>(std::llround(seconds * 48'000));
    std::vector<float> samples(frames * 2);
    // A fixed start gives the same noise on each run; the unsigned product wraps at 32 bits by
    // design of the language.
    std::uint32_t state = 12345;
    for (float& sample : samples) {
        state = state * 1'664'525u + 1'013'904'223u;
        // The upper 24 bits fit a float exactly. Divided by 2^24 they lie in [0, 1), so the sample
        // lies in [-0.5, 0.5): 0 gives -0.5 and 2^23 gives 0.
        sample = (float(state >> 8) / float(1u << 24) - 0.5f);
    }
    writeCaf(recordingsFolder() + "/" + masterName, samples, 48'000, 2);
    return clipFor(masterName, seconds);
}

Recording makeConstantClip(const QString& masterName, std::int64_t frames, float value, int sampleRate) {
    const std::vector<float> samples(static_cast<std::size_t>(frames * 2), value);
    writeCaf(recordingsFolder() + "/" + masterName, samples, sampleRate, 2);
    return clipFor(masterName, double(frames) / sampleRate);
}

}  // namespace kiv::test
