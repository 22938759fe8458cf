#include "analysis/mono_region_reader.h"

#include "support/temp_home.h"
#include "test_audio.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace kiv {
namespace {

std::unique_ptr<test::MemoryReader> ramp(std::int64_t frames, double rate = 1000) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    std::iota(samples.begin(), samples.end(), 0.0f);
    return std::make_unique<test::MemoryReader>(std::move(samples), 1, rate);
}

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
    EXPECT_EQ(reader.chunk().size(), 34464u);
    EXPECT_EQ(reader.chunk().front(), 65536.0f);
    EXPECT_FALSE(reader.read());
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
    for (const float x : readAllMono(silent)) ASSERT_EQ(x, 0.0f);
    MonoRegionReader mono(dir.file("mono.wav"), 4096, 0, 1, 120);
    EXPECT_EQ(readAllMono(mono), tone);
}

TEST(MonoRegionReader, FramesEndingEarlyEndTheRegionQuietly) {
    auto file = ramp(1000);
    file->endAt = 500;
    MonoRegionReader reader(std::move(file), 256, 0, 1, 120);
    EXPECT_EQ(readAllMono(reader).size(), 500u);
}

}  // namespace
}  // namespace kiv
