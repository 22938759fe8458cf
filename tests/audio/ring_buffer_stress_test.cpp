#include "audio/ring_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace kiv {
namespace {

// A frame carries its sequence number split over its two channels, both exact in float.
void stamp(float* frame, std::uint64_t sequence) {
    frame[0] = static_cast<float>(sequence & 0xFFFFFF);
    frame[1] = static_cast<float>(sequence >> 24);
}

std::uint64_t sequenceOf(const float* frame) {
    return static_cast<std::uint64_t>(frame[0]) | (static_cast<std::uint64_t>(frame[1]) << 24);
}

// One producer in bursts of 1 to 4096 frames, one consumer in reads of 1 to 4096, through a ring
// small enough to fill often. Refused frames are offered again, so every frame must arrive exactly
// once and in order, and the ring's refused count must equal what the producer saw refused.
TEST(RingBufferStress, EveryFrameArrivesOnceInOrderAndRefusalsAreCountedExactly) {
    constexpr std::uint64_t totalFrames = 100'000'000;
    auto ring = KIVRingBufferCreate(8192, 2);
    std::uint64_t refusedSeen = 0;

    std::thread producer([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<std::uint32_t> burst(1, 4096);
        std::vector<float> frames(2 * 4096);
        std::uint64_t next = 0;
        while (next < totalFrames) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(burst(random), totalFrames - next));
            for (std::uint32_t i = 0; i < n; ++i) stamp(&frames[2 * i], next + i);
            const std::uint32_t written = KIVRingBufferWrite(ring.get(), frames.data(), n);
            refusedSeen += n - written;
            next += written;
        }
    });

    std::mt19937 random(11);
    std::uniform_int_distribution<std::uint32_t> want(1, 4096);
    std::vector<float> frames(2 * 4096);
    std::uint64_t expected = 0;
    std::uint64_t outOfOrder = 0;
    while (expected < totalFrames) {
        const std::uint32_t got = KIVRingBufferRead(ring.get(), frames.data(), want(random));
        for (std::uint32_t i = 0; i < got; ++i) outOfOrder += sequenceOf(&frames[2 * i]) != expected + i;
        expected += got;
        if (got == 0) std::this_thread::yield();
    }
    producer.join();

    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(expected, totalFrames);
    EXPECT_EQ(KIVRingBufferAvailable(ring.get()), 0u);
    EXPECT_EQ(KIVRingBufferDropped(ring.get()), refusedSeen);
    EXPECT_EQ(KIVRingBufferOffered(ring.get()), totalFrames + refusedSeen);
    EXPECT_GT(refusedSeen, 0u) << "the ring never filled; the test proves less than it says";
}

}  // namespace
}  // namespace kiv
