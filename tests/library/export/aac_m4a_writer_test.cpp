#include "platform/files/aac_m4a_writer.h"
#include "support/independent_readers.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kiv {
namespace {

constexpr int rate = 48'000;

float tone(double frequency, std::int64_t frame) {
    return 0.5f * float(std::sin(2 * std::numbers::pi * frequency * double(frame) / rate));
}

// Long files are encoded in stretches of 128 AAC frames side by side; the decoded file must still be one
// seamless signal of the right length, whatever the block sizes the writer was fed.
TEST(AacM4aWriter, DecodesToTheSameSignalAcrossItsWholeLength) {
    struct Case {
        std::int64_t frames;
        std::int64_t block;
    };
    const Case cases[] = {
        {rate / 2, 4'096},               // within the first stretch
        {128 * 1'024 + 2 * 1'024, 997},  // the first stretch and exactly its lead-out
        {128 * 1'024 + 1, 32'768},       // one frame into the second stretch
        {13 * rate + 123, 32'768},       // several stretches, the last one partial
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        test::ScratchDir dir;
        const QString path = dir.file("t.m4a");
        {
            AacM4aWriter writer(path, rate, 256'000, 120);
            std::vector<float> left;
            std::vector<float> right;
            for (std::int64_t start = 0; start < c.frames; start += c.block) {
                const std::int64_t count = std::min(c.block, c.frames - start);
                left.resize(static_cast<std::size_t>(count));
                right.resize(static_cast<std::size_t>(count));
                for (std::int64_t i = 0; i < count; ++i) {
                    left[std::size_t(i)] = tone(440, start + i);
                    right[std::size_t(i)] = tone(660, start + i);
                }
                writer.write(left.data(), right.data(), count);
            }
            writer.close();
        }
        const auto probe = test::probeWithFfmpeg(path);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->codec, "aac");
        EXPECT_EQ(probe->sampleRate, rate);
        // The container's edit list cuts the priming and gives the length to the nearest millisecond;
        // the decoder still hands out the whole last packet it reaches.
        EXPECT_GE(probe->decodedFrames, c.frames - rate / 2'000);
        EXPECT_LT(probe->decodedFrames, c.frames + 1'024);
        ASSERT_EQ(probe->samples.size(), std::size_t(2 * probe->decodedFrames));
        // The tone's abrupt end smears over the last two packets, as in any AAC file.
        const std::int64_t compared = std::min(probe->decodedFrames, c.frames) - 2 * 1'024;
        float worst = 0;
        std::int64_t worstFrame = 0;
        for (std::int64_t i = 0; i < compared; ++i) {
            const float error = std::max(std::abs(probe->samples[std::size_t(2 * i)] - tone(440, i)),
                                         std::abs(probe->samples[std::size_t(2 * i + 1)] - tone(660, i)));
            if (error > worst) {
                worst = error;
                worstFrame = i;
            }
        }
        // The encoder's own error on these tones stays near 0.03; a packet lost, repeated or out of
        // place at a seam between stretches shows as an error of the tone's size.
        EXPECT_LT(worst, 0.06f) << "at frame " << worstFrame;
    }
}

}  // namespace
}  // namespace kiv
