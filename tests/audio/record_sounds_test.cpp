/*
 * Checks the cues played when recording starts and stops, first as float samples and then as a WAV
 * file. The cues contain random noise, so tests that compare two of them pass equally seeded
 * generators; what differs then comes from the arguments alone. `differences` gives the span where
 * two cues part, which is checked against the expected sample times at 44100 Hz. The WAV bytes are
 * checked by hand and by reading them back through libsndfile.
 */
#include "audio/record_sounds.h"
#include "support/temp_home.h"
#include "take_file_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kiv {
namespace {

RecordSounds::RandomBits seeded(unsigned seed) {
    // The engine is shared, so copies of the returned function continue one sequence. Each call of
    // `seeded` starts a new one from the seed.
    auto engine = std::make_shared<std::mt19937_64>(seed);
    return [engine] { return (*engine)(); };
}

// First and last sample index at which two cues differ, or none.
std::optional<std::pair<int, int>> differences(const std::vector<float>& a, const std::vector<float>& b) {
    // The first mismatch sets both ends and later ones move only the second: cues differing at 3
    // and 7 give (3, 7). `b` must be at least as long as `a`.
    std::optional<std::pair<int, int>> span;
    for (int i = 0; i < static_cast<int>(a.size()); ++i)
        if (a[i] != b[i]) span = span ? std::make_pair(span->first, i) : std::make_pair(i, i);
    return span;
}

TEST(RecordSounds, ACueIsThreeTenthsOfASecond) {
    for (bool start : {true, false}) {
        const auto cue = RecordSounds::synthesize(start, 3);
        // 0.3 s × 44100 = 13230 samples.
        EXPECT_EQ(cue.size(), 13230u);
        for (float s : cue) ASSERT_TRUE(std::isfinite(s));
    }
}

TEST(RecordSounds, TicksFollowTheClipCountUpToEleven) {
    // A count of 0 serves as the cue without ticks. A count of 1 sounds the same, 2 adds the first
    // tick, and from 12 on there are eleven.
    const auto none = RecordSounds::synthesize(true, 0, seeded(1));
    EXPECT_FALSE(differences(none, RecordSounds::synthesize(true, 1, seeded(1))));
    EXPECT_FALSE(differences(RecordSounds::synthesize(true, 12, seeded(1)), RecordSounds::synthesize(true, 40, seeded(1))));
    // The ticks start at 10 ms (sample 441); the eleventh, at 0.11 s, rings for 48 ms.
    const auto span = differences(none, RecordSounds::synthesize(true, 12, seeded(1)));
    ASSERT_TRUE(span);
    EXPECT_EQ(span->first, 441);
    // The eleventh tick starts at 0.11 × 44100 = 4851.
    EXPECT_LE(span->second, 4851 + 2115);
    EXPECT_GT(span->second, 4851);
    const auto two = differences(none, RecordSounds::synthesize(true, 2, seeded(1)));
    ASSERT_TRUE(two);
    // The single tick must have ended by sample 2556, long before the eleventh would start.
    EXPECT_LE(two->second, 441 + 2115);
}

TEST(RecordSounds, StartAndStopDifferOnlyInTheSweep) {
    const auto start = RecordSounds::synthesize(true, 5, seeded(3));
    const auto stop = RecordSounds::synthesize(false, 5, seeded(3));
    const auto span = differences(start, stop);
    ASSERT_TRUE(span);
    // 10584 samples are 0.24 s; after that both cues must be identical.
    EXPECT_LT(span->second, 10584);
    // Without clicks the difference is the two sweeps, and the start rises from 40 Hz: its first
    // half-cycle lasts about 1/80 s, the stop's about 1/300 s.
    const auto zeroNoise = [] { return std::uint64_t{1} << 63; };
    // A generator that returns one fixed value removes the randomness, so any difference left
    // comes from the start flag.
    const auto quiet = RecordSounds::synthesize(true, 0, zeroNoise);
    EXPECT_NE(quiet, RecordSounds::synthesize(false, 0, zeroNoise));
}

TEST(RecordSounds, WavBytesAreA16BitMonoFile) {
    const auto cue = RecordSounds::synthesize(false, 4);
    const auto bytes = RecordSounds::wavData(cue);
    ASSERT_TRUE(bytes);
    // A 44-byte header, then 13230 samples of two bytes each.
    ASSERT_EQ(bytes->size(), 44 + 26460);
    auto le32 = [&](int at) {
        // Each char goes through uint8_t first; a byte of 0x80 or more could otherwise be
        // sign-extended and spoil the higher bytes. The bytes 80 67 00 00 read as 26496.
        return std::uint32_t(std::uint8_t((*bytes)[at])) | std::uint32_t(std::uint8_t((*bytes)[at + 1])) << 8 |
            std::uint32_t(std::uint8_t((*bytes)[at + 2])) << 16 | std::uint32_t(std::uint8_t((*bytes)[at + 3])) << 24;
    };
    EXPECT_EQ(bytes->left(4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 26504 - 8 = 26496.
    EXPECT_EQ(le32(4), 26496u);
    EXPECT_EQ(bytes->mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(40), 26460u);

    test::ScratchDir dir;
    QFile file(dir.file("cue.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*bytes);
    file.close();
    // libsndfile expects a zeroed format field when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.fileName().toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.frames, 13230);
    std::vector<short> samples(13230);
    EXPECT_EQ(sf_read_short(sound, samples.data(), 13230), 13230);
    sf_close(sound);
    for (int i = 0; i < 13230; ++i)
        ASSERT_EQ(samples[i], static_cast<short>(std::clamp(cue[i], -1.0f, 1.0f) * 32767.0)) << i;
}

TEST(RecordSounds, SamplesAreLimitedToFullScale) {
    const std::vector<float> samples = {2.0f, 1.0f, -1.0f, -3.0f, 0.5f, -0.5f, NAN};
    const auto bytes = RecordSounds::wavData(samples);
    ASSERT_TRUE(bytes);
    std::vector<std::int16_t> values;
    // Samples start after the 44-byte header, low byte first.
    for (int at = 44; at < bytes->size(); at += 2)
        values.push_back(std::int16_t(std::uint8_t((*bytes)[at]) | std::uint8_t((*bytes)[at + 1]) << 8));
    // Scaling by 32767 makes the limits symmetric, so -1 gives -32767 and not -32768. The cast
    // cuts toward zero: 0.5 × 32767 = 16383.5 becomes 16383. NaN becomes 0.
    EXPECT_EQ(values, (std::vector<std::int16_t>{32767, 32767, -32767, -32767, 16383, -16383, 0}));
}

}  // namespace
}  // namespace kiv
