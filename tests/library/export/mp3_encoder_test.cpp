/*
 * Encodes generated sine waves to MP3 files in a scratch directory and reads them back with
 * separate readers for the audio stream and the tags. encodeSeconds() drives the encoder as an
 * export would, with blocks of samples followed by finish(), and the files are inspected only
 * after the encoder is gone. The remaining tests cover the scratch buffer's size and what happens
 * with and without the LAME library. Apart from the one that passes a null library, they need LAME
 * installed on the machine.
 */
#include "diagnostics/capture_error.h"
#include "library/export/mp3_encoder.h"
#include "support/independent_readers.h"
#include "support/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kiv {
namespace {

// Half of full scale, at a fixed 48 kHz; the encoders here must be created with the same rate for
// the pitch and length to hold.
std::vector<float> sine(std::int64_t frames, double frequency) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.5f * float(std::sin(2 * std::numbers::pi * frequency * double(i) / 48'000));
    }
    return samples;
}

// Feeds blocks of at most 32,768 frames, the last one shorter: 2 s is 96,000 frames, sent as
// 32,768, 32,768 and 30,464. The channels have different pitches but equal length, since one
// offset serves both. It calls finish(), so an encoder can be passed here only once.
void encodeSeconds(MP3Encoder& encoder, double seconds) {
    const auto left = sine(std::llround(seconds * 48'000), 440);
    const auto right = sine(std::llround(seconds * 48'000), 660);
    for (std::size_t done = 0; done < left.size(); done += 32'768) {
        const auto frames = std::min<std::size_t>(32'768, left.size() - done);
        encoder.encode(left.data() + done, right.data() + done, static_cast<std::int64_t>(frames));
    }
    encoder.finish();
}

TEST(MP3Encoder, WritesTaggedConstantBitRateStereo) {
    test::ScratchDir dir;
    const QString path = dir.file("take.mp3");
    {
        // The inner block ends the encoder's life before the file is probed, so the readers see
        // its final state.
        MP3Encoder encoder(path, QString::fromUtf8("Grüße 🎸"), 120, QStringLiteral("A#m"), 48'000);
        encodeSeconds(encoder, 2.0);
    }
    const auto probe = test::probeWithFfmpeg(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->container, "mp3");
    EXPECT_EQ(probe->codec, "mp3");
    EXPECT_EQ(probe->sampleRate, 48'000);
    EXPECT_EQ(probe->channels, 2);
    // FFmpeg trims LAME's delay and padding from the information frame; allow one frame either way.
    EXPECT_NEAR(double(probe->decodedFrames), 96'000, 1'152);

    const auto tags = test::readTags(path);
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->id3v2Version, 4);
    EXPECT_EQ(tags->title, QString::fromUtf8("Grüße 🎸"));
    EXPECT_EQ(tags->bpm, 120);
    EXPECT_EQ(tags->key, "A#m");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(3), QByteArray("ID3"));
    // 320 kbps for 2 s is 80 kB of audio.
    EXPECT_NEAR(double(file.size()), 80'000, 4'000);
}

TEST(MP3Encoder, LeavesOutTempoAndKeyThatAreNotReadings) {
    struct Case {
        std::optional<std::int64_t> bpm;
        std::optional<QString> key;
    };
    // Absent, zero, empty and negative values must all leave the tag out, while the title is still
    // written.
    const Case cases[] = {{std::nullopt, std::nullopt}, {0, QString()}, {-5, std::nullopt}};
    for (const auto& c : cases) {
        // -1000 only labels the case without a bpm in failure messages; it differs from the -5
        // that is really tested.
        SCOPED_TRACE(c.bpm ? *c.bpm : -1000);
        test::ScratchDir dir;
        const QString path = dir.file("take.mp3");
        {
            MP3Encoder encoder(path, QStringLiteral("Groove"), c.bpm, c.key, 48'000);
            encodeSeconds(encoder, 0.5);
        }
        const auto tags = test::readTags(path);
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->title, "Groove");
        EXPECT_FALSE(tags->bpm);
        EXPECT_TRUE(tags->key.isEmpty());
    }
}

TEST(MP3Encoder, EmptyTitleStillMakesAPlayableFile) {
    test::ScratchDir dir;
    const QString path = dir.file("take.mp3");
    {
        MP3Encoder encoder(path, QString(), std::nullopt, std::nullopt, 48'000);
        encodeSeconds(encoder, 0.5);
    }
    const auto probe = test::probeWithFfmpeg(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, "mp3");
}

TEST(MP3Encoder, ScratchBufferFitsTheWorstCaseOfTheLargestBlock) {
    test::ScratchDir dir;
    MP3Encoder encoder(dir.file("take.mp3"), QStringLiteral("x"), std::nullopt, std::nullopt, 48'000);
    const QString path = dir.file("take.mp3");
    const qint64 before = QFile(path).size();
    // A block of no frames must return before it touches the pointers, the buffer or the file.
    encoder.encode(nullptr, nullptr, 0);
    EXPECT_EQ(encoder.bufferSize(), 0u);
    EXPECT_EQ(QFile(path).size(), before);
    const auto block = sine(32'768, 440);
    encoder.encode(block.data(), block.data(), 32'768);
    // LAME's worst case for a block is 1.25 * frames + 7200 bytes: 40,960 + 7,200 = 48,160. A
    // smaller buffer could make LAME refuse a block.
    EXPECT_EQ(encoder.bufferSize(), 48'160u);
}

TEST(MP3Encoder, WithoutLameEveryExportFailsWithTheLoadError) {
    const auto missing = LameLibrary::load("libmp3lame-not-here.so.0");
    EXPECT_FALSE(missing);
    test::ScratchDir dir;
    try {
        // The explicit null stands for a library that couldn't be loaded. The constructor itself
        // must throw, and do so before it creates the file, as the last check confirms.
        MP3Encoder encoder(dir.file("take.mp3"), QStringLiteral("x"), std::nullopt, std::nullopt, 48'000, nullptr);
        FAIL() << "no error";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.description(), "MP3 encoder failed: LAME couldn't be loaded");
    }
    EXPECT_FALSE(QFile::exists(dir.file("take.mp3")));
}

TEST(MP3Encoder, LoadsTheSystemLibraryOnce) {
    // Comparing the addresses shows that both calls hand out one instance rather than loading
    // again.
    const LameLibrary* first = LameLibrary::shared();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LameLibrary::shared(), first);
}

}  // namespace
}  // namespace kiv
