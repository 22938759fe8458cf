/*
 * Checks the ring of audio frames that carries capture data from a writer to a reader, and
 * CaptureRing, which makes one from a length in seconds and a rate. Positions are counted in
 * frames, while the data pointers hold interleaved samples, so a stereo frame takes two floats. A
 * full ring refuses new frames and keeps the old ones, and its counters tell how many were offered
 * and refused. The buffer-list tests cover how mono, interleaved and planar input is laid out for
 * the ring's channels.
 */
#include "audio/capture_ring.h"
#include "audio/ring_buffer.h"
#include "diagnostics/capture_error.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace kiv {
namespace {

// Counts up by sample, not by frame, so each value differs and a misplaced one shows: ramp(2, 4)
// gives the frames {0, 1, 2, 3} and {4, 5, 6, 7}.
std::vector<float> ramp(std::uint32_t frames, std::uint32_t channels, float start = 0) {
    std::vector<float> samples(std::size_t{frames} * channels);
    std::iota(samples.begin(), samples.end(), start);
    return samples;
}

struct CreateCase {
    std::uint32_t frames;
    std::uint32_t channels;
    std::uint32_t capacity;  // 0: no ring
};

TEST(RingBuffer, CreateRoundsUpToAPowerOfTwo) {
    // 9 frames round up to 16, 384000 to 524288 (2 to the 19th), and 8 stays 8. Zero frames or
    // zero channels give a null ring.
    const CreateCase cases[] = {
        {384000, 2, 524288}, {1, 2, 1}, {1, 1, 1}, {8, 2, 8}, {9, 2, 16}, {0, 2, 0}, {16, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.channels << " channels");
        auto ring = KIVRingBufferCreate(c.frames, c.channels);
        if (c.capacity == 0) {
            EXPECT_EQ(ring, nullptr);
            continue;
        }
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->capacity, c.capacity);
        // With a power of two, a position & mask is its slot: in a ring of 8 the mask is 7, and
        // position 9 falls in slot 1.
        EXPECT_EQ(ring->mask, c.capacity - 1);
        EXPECT_EQ(ring->channels, c.channels);
        EXPECT_EQ(KIVRingBufferAvailable(ring.get()), 0u);
        // ASSERT stops at the first wrong sample; the largest case has 1048576 of them.
        for (std::uint32_t i = 0; i < c.capacity * c.channels; ++i) ASSERT_EQ(ring->data[i], 0.0f);
    }
}

TEST(RingBuffer, AFullRingRefusesTheNewestFramesAndCountsThem) {
    auto ring = KIVRingBufferCreate(8, 2);
    const auto first = ramp(4, 2);
    ASSERT_EQ(KIVRingBufferWrite(ring.get(), first.data(), 4), 4u);
    const auto ten = ramp(10, 2, 100);
    // Four of the eight places are free, so the first four of the ten go in and six are refused.
    EXPECT_EQ(KIVRingBufferWrite(ring.get(), ten.data(), 10), 4u);
    EXPECT_EQ(KIVRingBufferDropped(ring.get()), 6u);
    std::vector<float> out(16);
    ASSERT_EQ(KIVRingBufferRead(ring.get(), out.data(), 8), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], first[i]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[8 + i], ten[i]);  // the first four of the ten
}

// Guards the boundary: 8 frames into 8 free places must all fit, with no place kept empty to tell
// full from empty.
TEST(RingBuffer, WritingExactlyTheFreeCountDropsNothing) {
    auto ring = KIVRingBufferCreate(8, 1);
    const auto samples = ramp(8, 1);
    EXPECT_EQ(KIVRingBufferWrite(ring.get(), samples.data(), 8), 8u);
    EXPECT_EQ(KIVRingBufferDropped(ring.get()), 0u);
}

TEST(RingBuffer, OfferedCountsWrittenAndRefusedFrames) {
    auto ring = KIVRingBufferCreate(8, 2);
    const auto samples = ramp(10, 2);
    EXPECT_EQ(KIVRingBufferWrite(ring.get(), samples.data(), 3), 3u);
    EXPECT_EQ(KIVRingBufferWrite(ring.get(), samples.data(), 5), 5u);
    EXPECT_EQ(KIVRingBufferWrite(ring.get(), samples.data(), 10), 0u);
    // 3 + 5 written and 10 refused make 18 offered.
    EXPECT_EQ(KIVRingBufferOffered(ring.get()), 18u);
    EXPECT_EQ(KIVRingBufferDropped(ring.get()), 10u);

    // An empty list and a buffer without data carry no frames, so neither counter moves, even
    // though 4 frames were asked for.
    EXPECT_EQ(KIVRingBufferWriteBufferList(ring.get(), {}, 4), 0u);
    const KIVAudioBuffer noData{2, 64, nullptr};
    EXPECT_EQ(KIVRingBufferWriteBufferList(ring.get(), {&noData, 1}, 4), 0u);
    EXPECT_EQ(KIVRingBufferOffered(ring.get()), 18u);
    EXPECT_EQ(KIVRingBufferDropped(ring.get()), 10u);
}

TEST(RingBuffer, WritesAndReadsWrapAcrossTheSeam) {
    auto ring = KIVRingBufferCreate(8, 2);
    std::vector<float> out(32);
    const auto a = ramp(6, 2);
    KIVRingBufferWrite(ring.get(), a.data(), 6);
    KIVRingBufferRead(ring.get(), out.data(), 6);
    const auto b = ramp(7, 2, 1000);  // positions 6, 7, then 0 … 4
    ASSERT_EQ(KIVRingBufferWrite(ring.get(), b.data(), 7), 7u);
    EXPECT_EQ(KIVRingBufferAvailable(ring.get()), 7u);
    // Asks for 16 frames and gets the 7 there are, in the order written, across the end of the
    // storage.
    ASSERT_EQ(KIVRingBufferRead(ring.get(), out.data(), 16), 7u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(out[i], b[i]);
}

TEST(RingBuffer, ReadingAnEmptyRingChangesNothing) {
    auto ring = KIVRingBufferCreate(4, 2);
    // The filler 7 would show any write to the output, zeros included.
    std::vector<float> out(8, 7.0f);
    EXPECT_EQ(KIVRingBufferRead(ring.get(), out.data(), 4), 0u);
    EXPECT_EQ(ring->readIndex.load(), 0u);
    EXPECT_EQ(out, std::vector<float>(8, 7.0f));
}

TEST(RingBuffer, MonoBufferListFeedsEveryChannel) {
    auto ring = KIVRingBufferCreate(8, 2);
    const std::vector<float> mono = {1, 2, 3};
    // The size is in bytes: 3 mono samples × 4 = 12.
    const KIVAudioBuffer buffer{1, 12, mono.data()};
    ASSERT_EQ(KIVRingBufferWriteBufferList(ring.get(), {&buffer, 1}, 3), 3u);
    std::vector<float> out(6);
    KIVRingBufferRead(ring.get(), out.data(), 3);
    EXPECT_EQ(out, (std::vector<float>{1, 1, 2, 2, 3, 3}));
}

TEST(RingBuffer, FourChannelBufferGivesItsFirstChannelToBoth) {
    auto ring = KIVRingBufferCreate(8, 2);
    const auto quad = ramp(2, 4);  // frames {0,1,2,3}, {4,5,6,7}
    // 2 frames × 4 channels × 4 bytes = 32. Channels 1 to 3 are left out, not mixed in.
    const KIVAudioBuffer buffer{4, 32, quad.data()};
    ASSERT_EQ(KIVRingBufferWriteBufferList(ring.get(), {&buffer, 1}, 2), 2u);
    std::vector<float> out(4);
    KIVRingBufferRead(ring.get(), out.data(), 2);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 4, 4}));
}

TEST(RingBuffer, PlanarBuffersShorterThanAskedArePaddedWithSilence) {
    auto ring = KIVRingBufferCreate(8, 2);
    const std::vector<float> left = {1, 2, 3, 4}, right = {-1, -2};
    // One buffer per channel. The right one holds 8 bytes, 2 frames, so its frames 3 and 4 become
    // 0 while the left side keeps its data. The third buffer has no channel in a stereo ring and
    // is ignored.
    const KIVAudioBuffer buffers[] = {{1, 16, left.data()}, {1, 8, right.data()}, {1, 8, right.data()}};
    ASSERT_EQ(KIVRingBufferWriteBufferList(ring.get(), buffers, 4), 4u);
    std::vector<float> out(8);
    KIVRingBufferRead(ring.get(), out.data(), 4);
    EXPECT_EQ(out, (std::vector<float>{1, -1, 2, -2, 3, 0, 4, 0}));
}

TEST(RingBuffer, InterleavedBufferListIsClampedToItsData) {
    auto ring = KIVRingBufferCreate(8, 2);
    const auto stereo = ramp(3, 2);
    const KIVAudioBuffer buffer{2, 24, stereo.data()};
    // 24 bytes hold 3 stereo frames, so only 3 of the 6 asked for exist. The other 3 were never
    // there and do not count as refused.
    EXPECT_EQ(KIVRingBufferWriteBufferList(ring.get(), {&buffer, 1}, 6), 3u);
    EXPECT_EQ(KIVRingBufferDropped(ring.get()), 0u);
}

TEST(RingBuffer, BufferListIntoAFullRingCountsRefusedFrames) {
    auto ring = KIVRingBufferCreate(4, 2);
    const std::vector<float> mono = {1, 2, 3, 4, 5, 6};
    const KIVAudioBuffer buffer{1, 24, mono.data()};
    // All six frames have data here, so the two that find no room do count as refused.
    EXPECT_EQ(KIVRingBufferWriteBufferList(ring.get(), {&buffer, 1}, 6), 4u);
    EXPECT_EQ(KIVRingBufferDropped(ring.get()), 2u);
}

TEST(CaptureRing, MakesTheProgramsRing) {
    CaptureRing ring(2, 4, 96000);
    // 4 s × 96000 Hz = 384000 frames, rounded up to 524288.
    EXPECT_EQ(ring.pointer()->capacity, 524288u);
    EXPECT_EQ(ring.pointer()->channels, 2u);
}

TEST(CaptureRing, RefusesLengthsThatMakeNoRing) {
    struct Case { std::uint32_t channels; double seconds; double rate; };
    // No length, no channels, a negative rate, a rate that is not a number, and 1e20 frames, far
    // beyond 32 bits. NaN compares false with everything, so a plain "<= 0" check does not catch
    // it.
    const Case cases[] = {{2, 0, 96000}, {0, 4, 96000}, {2, 4, -1}, {2, 4, std::nan("")}, {2, 1e10, 1e10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " " << c.seconds << " " << c.rate);
        try {
            CaptureRing ring(c.channels, c.seconds, c.rate);
            ADD_FAILURE() << "a ring was made";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.description(), "KIVRingBufferCreate failed");
        }
    }
}

}  // namespace
}  // namespace kiv
