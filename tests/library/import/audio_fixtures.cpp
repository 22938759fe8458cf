/*
 * Gives the import tests audio files made from a formula, a way to read files back as floats, and
 * a way to run command-line tools. Failures are reported through GoogleTest from inside the
 * helpers. A fatal one ends only the helper, so the calling test carries on unless it checks for
 * that.
 */
#include "audio_fixtures.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <sndfile.h>

namespace kiv::test {

void writeAudio(const QString& path, int format, int rate, int channels, long frames,
                const std::function<float(long frame, int channel)>& sample) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The whole file is built in memory, interleaved, and written in one call.
    std::vector<float> buffer(static_cast<size_t>(frames * channels));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) buffer[static_cast<size_t>(i * channels + c)] = sample(i, c);
    EXPECT_EQ(sf_writef_float(file, buffer.data(), frames), frames);
    sf_close(file);
}

ReadBack readAudio(const QString& path) {
    // libsndfile requires the format to be zero before opening for reading, so the braces matter.
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return {};
    }
    ReadBack back{info.samplerate, info.channels, info.format, {}};
    back.samples.resize(static_cast<size_t>(info.frames * info.channels));
    // The read runs before the outer resize, which then trims the buffer to the frames really
    // delivered; a file shorter than its header claims shows up in frames().
    back.samples.resize(static_cast<size_t>(sf_readf_float(file, back.samples.data(), info.frames) * info.channels));
    sf_close(file);
    return back;
}

void runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also fails when the program can't be started, not just after two minutes.
    ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAll().toStdString();
}

}  // namespace kiv::test
