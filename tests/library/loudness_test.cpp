#include "library/loudness.h"

#include "diagnostics/capture_error.h"
#include "library/peaks_file.h"
#include "platform/files/audio_file_reader.h"
#include "support/temp_home.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace kiv {
namespace {

// A 32-bit float mono WAV, written byte by byte.
void writeFloatWav(const QString& path, const std::vector<float>& samples, quint32 rate = 48000) {
    QByteArray data(reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(samples.size() * 4));
    QByteArray header;
    const auto u32 = [&](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    header.append("RIFF");
    u32(static_cast<quint32>(36 + data.size()));
    header.append("WAVEfmt ");
    u32(16);
    u16(3);  // IEEE float
    u16(1);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(32);
    header.append("data");
    u32(static_cast<quint32>(data.size()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header + data);
}

TEST(Loudness, Gain) {
    struct Case {
        bool on;
        std::optional<float> peak;
        float gain;
    };
    const Case cases[] = {{true, 0.1f, 8.912509f}, {true, 0.01f, 15.848933f}, {true, 0.95f, 1},
                          {true, 0.0f, 1},         {true, std::nullopt, 1},   {false, 0.1f, 1},
                          {true, NAN, 1}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(loudnessGain(c.on, c.peak), c.gain);
    }
}

TEST(Loudness, PeaksFileIsReadBeforeTheAudio) {
    const test::ScratchDir dir;
    writePeaks(dir.file("zeros.peaks"), std::vector<float>{0, 0, 0});
    writePeaks(dir.file("some.peaks"), std::vector<float>{0.1f, 0.7f, 0.3f});
    // No audio file exists: a peaks file with values is all that is read.
    EXPECT_EQ(measurePeak(dir.file("missing.wav"), dir.file("zeros.peaks")), 0.0f);
    EXPECT_EQ(measurePeak(dir.file("missing.wav"), dir.file("some.peaks")), 0.7f);
    EXPECT_EQ(measurePeak(dir.file("missing.wav"), std::nullopt), std::nullopt);
}

TEST(Loudness, EmptyOrMissingPeaksMeasureTheAudio) {
    const test::ScratchDir dir;
    std::vector<float> samples(200000, 0.1f);
    samples[150000] = -0.6f;
    writeFloatWav(dir.file("clip.wav"), samples);
    writePeaks(dir.file("empty.peaks"), std::vector<float>{});
    EXPECT_EQ(measurePeak(dir.file("clip.wav"), dir.file("empty.peaks")), 0.6f);
    EXPECT_EQ(measurePeak(dir.file("clip.wav"), dir.file("missing.peaks")), 0.6f);
    writeFloatWav(dir.file("empty.wav"), {});
    EXPECT_EQ(measurePeak(dir.file("empty.wav"), std::nullopt), 0.0f);
}

// Fails every read after the first, like a file on a disk that went away.
class FailingReader final : public AudioFileReader {
public:
    const AudioFileFormat& format() const override { return format_; }
    void seek(std::int64_t) override {}
    std::int64_t read(std::span<float> out, std::int64_t frames) override {
        if (reads_++ > 0) throw CaptureError(QStringLiteral("sf_readf_float"), 1);
        std::fill_n(out.begin(), frames, 0.2f);
        return frames;
    }

private:
    AudioFileFormat format_{48000, 1, 1000000};
    int reads_ = 0;
};

// A peak measured over part of the file could be far below the real one, and the gain made from it
// would then clip playback and exports.
TEST(Loudness, AReadErrorPartWayMeasuresNothing) {
    FailingReader reader;
    EXPECT_EQ(measurePeak(reader), std::nullopt);
}

}  // namespace
}  // namespace kiv
