/*
 * Feeds the analyzer audio of known content and compares the duration, peaks and silence it
 * reports with figures worked out by hand or by a plain loop. Most inputs are written to a scratch
 * folder and read back through the path overload; reads that break off part-way come from a reader
 * in memory instead. Peaks are counted in buckets of about 5 ms, so many expected sizes and
 * positions below follow from the bucket length at the file's rate.
 */
#include "analysis/analyzer.h"

#include "diagnostics/capture_error.h"
#include "support/temp_home.h"
#include "support/test_audio.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kiv {
namespace {

using test::AudioFormat;

// A bucket is a two-hundredth of a second in whole frames: 44100 / 200 = 220.5 goes up to 221, and
// 100 / 200 = 0.5 goes up to 1, so a very low rate still gets a bucket that holds a frame.
TEST(Analyzer, BucketSizes) {
    EXPECT_EQ(Analyzer::bucketFrames(44100), 221);
    EXPECT_EQ(Analyzer::bucketFrames(48000), 240);
    EXPECT_EQ(Analyzer::bucketFrames(8000), 40);
    EXPECT_EQ(Analyzer::bucketFrames(100), 1);
}

struct FileCase {
    const char* name;
    int channels;
    int rate;
    std::int64_t frames;
    // Frames divided by the bucket length, rounded up because a partly filled last bucket has its
    // own peak: 44105 / 221 is 199.6, hence 200.
    std::size_t peaks;
};
const FileCase fileCases[] = {
    {"no frames", 2, 48000, 0, 0},
    {"one frame", 2, 48000, 1, 1},
    {"mono, partial last bucket", 1, 44100, 44100 + 5, 200},
    {"eight channels", 8, 48000, 48000, 200},
    {"8 kHz", 1, 8000, 16000, 400},
    {"192 kHz", 2, 192000, 192000, 200},
};

TEST(Analyzer, ScansFilesOfEveryShape) {
    const test::ScratchDir dir;
    for (const FileCase& c : fileCases) {
        SCOPED_TRACE(c.name);
        // With one constant level, a last bucket of a few frames must peak at 0.25 too; averaging
        // or padding would show.
        std::vector<float> mono(static_cast<std::size_t>(c.frames), 0.25f);
        const QString path = dir.file(QString::fromUtf8(c.name) + ".wav");
        test::writeAudio(path, test::interleave(mono, c.channels), c.channels, c.rate);
        const auto analysis = Analyzer::analyze(path);
        EXPECT_DOUBLE_EQ(analysis.duration, static_cast<double>(c.frames) / c.rate);
        EXPECT_EQ(analysis.peaks.size(), c.peaks);
        for (const float p : analysis.peaks) EXPECT_FLOAT_EQ(p, 0.25f);
    }
}

TEST(Analyzer, PeaksTakeTheLoudestChannel) {
    const test::ScratchDir dir;
    std::vector<float> frames;
    // 480 frames at 48000 Hz make two buckets of 240. Frame 100 puts -0.8 in the first channel of
    // bucket one, frame 300 puts 0.6 in the second channel of bucket two, so both the sign and the
    // choice of channel are tested.
    for (int i = 0; i < 480; ++i) {
        frames.push_back(i == 100 ? -0.8f : 0.1f);
        frames.push_back(i == 300 ? 0.6f : -0.2f);
    }
    const QString path = dir.file("two.wav");
    test::writeAudio(path, frames, 2, 48000);
    const auto analysis = Analyzer::analyze(path);
    EXPECT_EQ(analysis.peaks, (std::vector<float>{0.8f, 0.6f}));
}

// Peaks over many channels and odd lengths, with NaN, infinite and negative samples, against the
// frame-by-frame rule: the largest |sample| of any channel, a NaN counting as nothing.
TEST(Analyzer, PeaksFollowTheFrameByFrameRule) {
    const test::ScratchDir dir;
    const int channels = 3;
    const int rate = 44100;
    const std::size_t frames = 44100 + 77;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> samples(frames * channels);
    for (float& x : samples) x = value(random);
    // Sample i belongs to channel i % 3 of frame i / 3: 5 is channel 2 of frame 1, 1000 is channel
    // 1 of frame 333, 3001 is channel 1 of frame 1000.
    samples[5] = NAN;
    samples[1000] = -INFINITY;
    samples[3001] = -1.5f;
    for (std::size_t i = 9000; i < 9000 + 221 * channels; ++i) samples[i] = NAN;  // a bucket of NaN

    std::vector<float> expected;
    float maximum = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        float m = 0;
        // The order of the arguments matters: std::max returns its first one when the comparison
        // is false, as it is with a NaN, so m survives a NaN sample.
        for (int c = 0; c < channels; ++c) m = std::max(m, std::fabs(samples[f * channels + static_cast<std::size_t>(c)]));
        if (m >= maximum) maximum = m;
        // The second condition closes the partial bucket: 44177 frames are 199 full buckets and
        // 198 frames more.
        if ((f + 1) % 221 == 0 || f + 1 == frames) {
            expected.push_back(maximum);
            maximum = 0;
        }
    }
    const QString path = dir.file("three.wav");
    test::writeAudio(path, samples, channels, rate);
    EXPECT_EQ(Analyzer::analyze(path).peaks, expected);
}

TEST(Analyzer, FindsSilenceAtHeadAndTail) {
    const test::ScratchDir dir;
    std::vector<float> mono(48000 * 1, 0.0f);
    const auto tone = test::sine(440, 3, 48000);
    mono.insert(mono.end(), tone.begin(), tone.end());
    mono.resize(mono.size() + 48000 * 2, 0.0f);  // 6 s: 1 s silence, 3 s tone, 2 s silence
    const QString path = dir.file("silence.caf");
    test::writeAudio(path, test::interleave(mono, 2), 2, 48000, AudioFormat::caf);
    const auto analysis = Analyzer::analyze(path);
    EXPECT_DOUBLE_EQ(analysis.duration, 6);
    // Both silences are shares of the whole duration, the end one measured back from the end. A
    // margin of 0.03 s stays before the tone and 0.06 s after it, giving 0.97 / 6 and 1.94 / 6,
    // each allowed to be 0.02 s off.
    EXPECT_NEAR(analysis.silence.start, (1.0 - 0.03) / 6, 0.02 / 6);
    EXPECT_NEAR(analysis.silence.end, (2.0 - 0.06) / 6, 0.02 / 6);
}

TEST(Analyzer, AllSilenceTrimsNothing) {
    const test::ScratchDir dir;
    const QString path = dir.file("quiet.wav");
    // 96000 samples in two channels are one second. The level is not zero but still counts as
    // silence, and a clip without sound must give the default result rather than be trimmed away
    // whole.
    test::writeAudio(path, std::vector<float>(96000, 0.001f), 2, 48000);
    const auto analysis = Analyzer::analyze(path);
    EXPECT_EQ(analysis.silence, SilenceDetector::Result{});
    EXPECT_DOUBLE_EQ(analysis.duration, 1);
}

TEST(Analyzer, NaNAndInfiniteSamplesGiveNoNaN) {
    const test::ScratchDir dir;
    std::vector<float> mono(48000, 0.0f);
    mono[1000] = NAN;
    mono[30000] = INFINITY;
    mono[30001] = -INFINITY;
    const QString path = dir.file("bad.wav");
    test::writeAudio(path, mono, 1, 48000);
    const auto analysis = Analyzer::analyze(path);
    for (const float p : analysis.peaks) EXPECT_FALSE(std::isnan(p));
    EXPECT_FALSE(std::isnan(analysis.silence.start));
    EXPECT_FALSE(std::isnan(analysis.silence.end));
    // The NaN at frame 1000 must not pass for sound. The first sound is the infinity at 30000 /
    // 48000 = 0.625 of the clip, which stays above 0.5 even with the margin before it.
    EXPECT_GT(analysis.silence.start, 0.5);
}

TEST(Analyzer, MissingAndEmptyFilesAreCaptureErrors) {
    const test::ScratchDir dir;
    try {
        Analyzer::analyze(dir.file("missing.wav"));
        FAIL() << "no error";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.step(), "sf_open");
    }
    QFile empty(dir.file("empty.wav"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A file of zero bytes has no header to open, unlike the "no frames" case above, which is a
    // valid file and gives an empty analysis.
    EXPECT_THROW(Analyzer::analyze(empty.fileName()), CaptureError);
}

// A read that fails, or stops delivering frames, part-way is an error: a short scan would make a
// shorter clip out of a whole take.
TEST(Analyzer, AReadFailingPartWayIsAnError) {
    test::MemoryReader failing(std::vector<float>(100000, 0.5f), 1, 48000);
    failing.failAt = 40000;
    EXPECT_THROW(Analyzer::analyze(failing), CaptureError);

    test::MemoryReader ending(std::vector<float>(100000, 0.5f), 1, 48000);
    ending.endAt = 40000;
    try {
        Analyzer::analyze(ending);
        FAIL() << "no error";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.step(), "sf_readf_float");
    }
}

TEST(Analyzer, ReadsEveryFormat) {
    const test::ScratchDir dir;
    const auto tone = test::interleave(test::sine(440, 1, 44100), 2);
    const std::pair<AudioFormat, const char*> formats[] = {
        {AudioFormat::wav, "wav"}, {AudioFormat::caf, "caf"}, {AudioFormat::flac, "flac"}, {AudioFormat::mp3, "mp3"}};
    for (const auto& [format, extension] : formats) {
        SCOPED_TRACE(extension);
        const QString path = dir.file(QStringLiteral("tone.") + extension);
        test::writeAudio(path, tone, 2, 44100, format);
        const auto analysis = Analyzer::analyze(path);
        // The tolerance leaves room for the padding that MP3 coding can add.
        EXPECT_NEAR(analysis.duration, 1, 0.06);
        ASSERT_FALSE(analysis.peaks.empty());
        // Bucket 100 starts at 100 * 221 / 44100 = 0.501 s, in the middle of the tone and away
        // from the edges that a lossy codec smears.
        EXPECT_NEAR(analysis.peaks[100], 0.5, 0.05);
    }
}

}  // namespace
}  // namespace kiv
