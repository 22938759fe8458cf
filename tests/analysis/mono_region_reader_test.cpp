/*
 * Tests that MonoRegionReader delivers the part of a recording between two fractions of its length
 * as mono samples, in chunks. In-memory readers check region bounds, chunk sizes, mixing and early
 * ends, while files written to a scratch directory check decoding. Most tests drain the reader
 * with readAllMono and compare the samples with values worked out here.
 */
#include "analysis/mono_region_reader.h"

#include "support/temp_home.h"
#include "support/test_audio.h"

#include <gtest/gtest.h>

#include <memory>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

namespace kiv {
namespace {

// Each sample's value is its own frame index, so a sample read back tells which frame it came
// from. Floats hold whole numbers exactly up to 2^24, well above the longest ramp used here.
std::unique_ptr<test::MemoryReader> ramp(std::int64_t frames, double rate = 1000) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    std::iota(samples.begin(), samples.end(), 0.0f);
    return std::make_unique<test::MemoryReader>(std::move(samples), 1, rate);
}

// The first three numbers after the frame count are the reader's arguments; count, offset (in
// seconds) and first are what it must report. first is not checked when the region is empty.
struct Case {
    const char* name;
    std::int64_t frames;
    double from, to, maxSeconds;
    std::int64_t count;
    double offset;
    float first;
};
const Case cases[] = {
    {"end before start", 1000, 0.6, 0.4, 120, 0, 0.6, 0},
    {"equal fractions between frames", 1000, 0.0015, 0.0015, 120, 1, 0.001, 1},
    {"floor and ceiling", 1000, 0.0015, 0.0025, 120, 2, 0.001, 1},
    {"fractions outside 0...1", 1000, -0.2, 1.5, 120, 1000, 0, 0},
    {"capped at its end", 600000, 0, 1, 120, 120000, 0, 0},
    {"NaN fractions", 1000, NAN, NAN, 120, 0, 0, 0},
};

TEST(MonoRegionReader, Regions) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonoRegionReader reader(ramp(c.frames), 65536, c.from, c.to, c.maxSeconds);
        EXPECT_EQ(reader.count(), c.count);
        EXPECT_DOUBLE_EQ(reader.offset(), c.offset);
        // Holds for the empty regions too.
        EXPECT_GE(reader.capacity(), 1);
        const auto samples = readAllMono(reader);
        EXPECT_EQ(static_cast<std::int64_t>(samples.size()), c.count);
        if (!samples.empty()) {
            EXPECT_EQ(samples.front(), c.first);
        }
        EXPECT_FALSE(reader.read());
    }
}

TEST(MonoRegionReader, ChunksOfTheRegion) {
    MonoRegionReader reader(ramp(100000, 48000), 65536, 0, 1, 120);
    ASSERT_TRUE(reader.read());
    EXPECT_EQ(reader.chunk().size(), 65536u);
    ASSERT_TRUE(reader.read());
    // The remainder, 100000 - 65536 frames; its first value shows that no frame was lost or
    // repeated between chunks.
    EXPECT_EQ(reader.chunk().size(), 34464u);
    EXPECT_EQ(reader.chunk().front(), 65536.0f);
    EXPECT_FALSE(reader.read());
    // Asking again after the end must keep giving false.
    EXPECT_FALSE(reader.read());
}

TEST(MonoRegionReader, MixesChannelsToTheirMean) {
    const test::ScratchDir dir;
    const auto tone = test::sine(440, 0.5, 48000);
    std::vector<float> opposite;
    for (const float x : tone) {
        opposite.push_back(x);
        opposite.push_back(-x);
    }
    test::writeAudio(dir.file("opposite.wav"), opposite, 2, 48000);
    test::writeAudio(dir.file("mono.wav"), tone, 1, 48000);

    MonoRegionReader silent(dir.file("opposite.wav"), 4096, 0, 1, 120);
    // Each pair is x and -x, so the mean is exactly zero.
    for (const float x : readAllMono(silent)) ASSERT_EQ(x, 0.0f);
    MonoRegionReader mono(dir.file("mono.wav"), 4096, 0, 1, 120);
    EXPECT_EQ(readAllMono(mono), tone);
}

// Any channel count: each sample is the channels summed in order from 0, times 1 / channels.
TEST(MonoRegionReader, MeanOfAnyChannelCount) {
    for (const int channels : {1, 2, 3, 8}) {
        SCOPED_TRACE(channels);
        std::mt19937 random(static_cast<unsigned>(channels));
        std::uniform_real_distribution<float> value(-1, 1);
        const std::size_t frames = 10000;
        std::vector<float> samples(frames * static_cast<std::size_t>(channels));
        for (float& x : samples) x = value(random);
        std::vector<float> expected(frames, 0.0f);
        for (int c = 0; c < channels; ++c) {
            // The comparison below is exact, and float sums depend on their order, so this adds
            // the channels in the reader's order.
            for (std::size_t i = 0; i < frames; ++i) expected[i] += samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        }
        // Multiplying by the reciprocal can round differently from dividing, for example with 3
        // channels.
        for (float& x : expected) x *= 1.0f / static_cast<float>(channels);
        MonoRegionReader reader(std::make_unique<test::MemoryReader>(samples, channels, 48000), 4096, 0, 1, 120);
        EXPECT_EQ(readAllMono(reader), expected);
    }
}

// A region of several megabytes goes through the buffer made ready for it without a change.
TEST(MonoRegionReader, LongRegionsArriveWhole) {
    // 150 s at 10000 Hz, below the 600 s cap, so the whole ramp must arrive.
    MonoRegionReader reader(ramp(1500000, 10000), 65536, 0, 1, 600);
    const auto samples = readAllMono(reader);
    ASSERT_EQ(samples.size(), 1500000u);
    for (std::size_t i = 0; i < samples.size(); i += 4999) ASSERT_EQ(samples[i], static_cast<float>(i));
    EXPECT_EQ(samples.back(), 1499999.0f);
}

// libsndfile's CAF floats are big-endian: they are swapped on the way in, from any frame a region
// starts at, to the same values a little-endian WAV gives.
TEST(MonoRegionReader, BigEndianFloatsFromAnyFrame) {
    const test::ScratchDir dir;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> frames(2 * 30011);
    for (float& x : frames) x = value(random);
    // A NaN in frame 3 and a negative zero in frame 4, both inside the region that starts at 0.
    frames[7] = NAN;
    frames[8] = -0.0f;
    test::writeAudio(dir.file("take.caf"), frames, 2, 48000, test::AudioFormat::caf);
    test::writeAudio(dir.file("take.wav"), frames, 2, 48000, test::AudioFormat::wav);
    for (const double from : {0.0, 0.3, 0.77}) {
        SCOPED_TRACE(from);
        MonoRegionReader caf(dir.file("take.caf"), 4096, from, 0.9, 120);
        MonoRegionReader wav(dir.file("take.wav"), 4096, from, 0.9, 120);
        const auto fromCaf = readAllMono(caf);
        const auto fromWav = readAllMono(wav);
        ASSERT_EQ(fromCaf.size(), fromWav.size());
        // Compares bytes because NaN never equals itself and == would not tell -0 from 0.
        EXPECT_EQ(std::memcmp(fromCaf.data(), fromWav.data(), fromCaf.size() * sizeof(float)), 0);
        const auto start = static_cast<std::size_t>(std::floor(30011 * from));
        // The second sample is the mean of frame start + 1, whose two channels sit at 2 * start +
        // 2 and the next index. For 0.3, start is 9003.
        EXPECT_EQ(fromCaf[1], (frames[2 * start + 2] + frames[2 * start + 3]) * 0.5f);
    }
}

TEST(MonoRegionReader, FramesEndingEarlyEndTheRegionQuietly) {
    auto file = ramp(1000);
    // The samples run out at frame 500 although the region spans 1000; the reader must hand over
    // those 500 and then stop.
    file->endAt = 500;
    MonoRegionReader reader(std::move(file), 256, 0, 1, 120);
    EXPECT_EQ(readAllMono(reader).size(), 500u);
}

}  // namespace
}  // namespace kiv
