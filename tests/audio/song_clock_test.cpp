/*
 * Checks the clock that plays one block of stereo audio and keeps the position in it. A test sets
 * rate and length with reset, hands over the block, and then renders with running on or off.
 * Render returns whether it played, and otherwise leaves silence and the position unchanged.
 */
#include "audio/song_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

// Interleaved, with frame i holding 2i + 1 on the left and 2i + 2 on the right: three frames are 1
// to 6.
std::unique_ptr<float[]> song(int frames) {
    auto block = std::make_unique<float[]>(2 * frames);
    for (int i = 0; i < 2 * frames; ++i) block[i] = float(i + 1);
    return block;
}

TEST(SongClock, RendersOnlyWhileRunningAndEndsInSilence) {
    SongClock clock;
    EXPECT_EQ(clock.sampleRate(), 48000);
    // Before any reset the length is 1, not 0.
    EXPECT_EQ(clock.frames(), 1);
    clock.reset(1000, 3);
    clock.handBuffer(song(3));
    std::vector<float> left(2), right(2);
    EXPECT_FALSE(clock.render(left.data(), right.data(), 2));
    EXPECT_EQ(left, (std::vector<float>{0, 0}));
    EXPECT_EQ(clock.phase(), 0.0);

    clock.running = true;
    EXPECT_TRUE(clock.render(left.data(), right.data(), 2));
    EXPECT_EQ(left, (std::vector<float>{1, 3}));
    EXPECT_EQ(right, (std::vector<float>{2, 4}));
    clock.running = false;
    EXPECT_FALSE(clock.render(left.data(), right.data(), 2));
    EXPECT_EQ(clock.position.load(), 2);
    clock.running = true;
    EXPECT_TRUE(clock.render(left.data(), right.data(), 2));
    EXPECT_EQ(left, (std::vector<float>{5, 0}));  // the last frame, then silence: no loop
    EXPECT_EQ(clock.position.load(), 3);
    // The phase is in seconds: 3 frames at 1000 Hz.
    EXPECT_DOUBLE_EQ(clock.phase(), 0.003);
}

TEST(SongClock, WithoutItsBlockItRendersSilence) {
    SongClock clock;
    clock.reset(48000, 10);
    clock.running = true;
    // Filled with 9 to show that render writes the zeros itself.
    std::vector<float> left(4, 9), right(4, 9);
    EXPECT_FALSE(clock.render(left.data(), right.data(), 4));
    EXPECT_EQ(left, std::vector<float>(4, 0));
    EXPECT_EQ(clock.position.load(), 0);
    clock.handBuffer(song(10));
    clock.releaseBuffer();
    EXPECT_FALSE(clock.hasBuffer());
}

}  // namespace
}  // namespace kiv
