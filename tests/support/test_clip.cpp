/*
 * Writes WAV files whose samples come from a function of frame and channel, and builds the library
 * record to go with one. The two share nothing, so the caller has to give both the same frame
 * count and rate.
 */
#include "support/test_clip.h"

#include <QFile>

#include <sndfile.h>

#include <stdexcept>
#include <vector>

namespace kiv::test {

void writeClipFile(const QString& path, double rate, int channels, std::int64_t frames, const SampleFunction& sample) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(sf_strerror(nullptr));
    // Interleaved: frame f, channel c sits at f * channels + c, so frame 3 of a stereo file fills
    // items 6 and 7.
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) samples[static_cast<std::size_t>(f * channels + c)] = sample(f, c);
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

Recording clipRecord(const QString& masterFile, std::int64_t frames, double rate, double inF, double outF) {
    Recording clip;
    clip.id = QUuid::createUuid();
    clip.title = QStringLiteral("Clip 1");
    // In seconds: 96000 frames at 48000 give 2.
    clip.duration = static_cast<double>(frames) / rate;
    clip.inF = inF;
    clip.outF = outF;
    clip.masterFile = masterFile;
    return clip;
}

}  // namespace kiv::test
