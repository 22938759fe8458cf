#include "platform/pulse/jitter_queue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <numeric>
#include <vector>

namespace kiv {
namespace {

constexpr std::uint32_t prime = 4;
constexpr std::uint32_t slack = 6;

JitterQueue::Sizes sized(std::uint32_t capacity, std::uint32_t prime, std::uint32_t slack) {
    return {capacity, prime, slack, prime, 0};
}

// Mono frames numbered from `first`, so what comes out says which frames were kept.
std::vector<float> numbered(float first, std::uint32_t frames) {
    std::vector<float> samples(frames);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

std::vector<float> take(JitterQueue& queue, std::uint32_t frames) {
    std::vector<float> mixed(frames, 0.0f);
    mixed.resize(queue.addInto(mixed.data(), frames));
    return mixed;
}

TEST(JitterQueue, GivesNothingUntilPrimedThenWhatThePacerAsks) {
    JitterQueue queue(1, sized(64, prime, slack));
    queue.push(numbered(1, 3).data(), 3);
    EXPECT_TRUE(take(queue, 2).empty());
    EXPECT_FALSE(queue.primed());
    queue.push(numbered(4, 3).data(), 3);
    EXPECT_EQ(take(queue, 2), (std::vector<float>{1, 2}));
    EXPECT_TRUE(queue.primed());
    EXPECT_EQ(take(queue, 2), (std::vector<float>{3, 4}));
}

TEST(JitterQueue, AddsIntoWhatIsAlreadyMixed) {
    JitterQueue queue(2, sized(64, 1, slack));
    const std::vector<float> stereo{0.25f, -0.5f, 0.5f, 0.25f};
    queue.push(stereo.data(), 2);
    std::vector<float> mixed{1, 1, 1, 1};
    EXPECT_EQ(queue.addInto(mixed.data(), 2), 2u);
    EXPECT_EQ(mixed, (std::vector<float>{1.25f, 0.5f, 1.5f, 1.25f}));
}

TEST(JitterQueue, RunningDryGivesWhatIsLeftAndWaitsToPrimeAgain) {
    JitterQueue queue(1, sized(64, prime, slack));
    queue.push(numbered(1, 5).data(), 5);
    EXPECT_EQ(take(queue, 8), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(queue.primed());
    queue.push(numbered(6, 3).data(), 3);
    EXPECT_TRUE(take(queue, 2).empty());
    queue.push(numbered(9, 1).data(), 1);
    EXPECT_EQ(take(queue, 2), (std::vector<float>{6, 7}));
}

TEST(JitterQueue, RunningFarAheadIsTrimmedBackToPrime) {
    JitterQueue queue(1, sized(64, prime, slack));
    queue.push(numbered(1, 20).data(), 20);
    EXPECT_EQ(take(queue, 2), (std::vector<float>{1, 2}));
    // 18 left, more than the slack past the prime: the oldest go and the newest `prime` frames stay.
    EXPECT_EQ(queue.count(), prime);
    EXPECT_EQ(take(queue, 4), (std::vector<float>{17, 18, 19, 20}));
}

TEST(JitterQueue, AFullQueueDropsItsOldestFrames) {
    JitterQueue queue(1, sized(8, 1, 8));
    queue.push(numbered(1, 6).data(), 6);
    queue.push(numbered(7, 4).data(), 4);
    EXPECT_EQ(take(queue, 8), (std::vector<float>{3, 4, 5, 6, 7, 8, 9, 10}));
    queue.push(numbered(11, 12).data(), 12);
    EXPECT_EQ(take(queue, 8), (std::vector<float>{15, 16, 17, 18, 19, 20, 21, 22}));
}

// A stream whose frames come late (the pacer asked while it was dry) but come again soon: the prime
// grows by the spell it missed, so the same lateness later is bridged; a long pause leaves it alone.
TEST(JitterQueue, LateDeliveryRaisesThePrimeAPauseDoesNot) {
    JitterQueue queue(1, {.capacity = 64, .prime = 2, .slack = 30, .largestPrime = 9, .pause = 8});
    queue.push(numbered(1, 2).data(), 2);
    EXPECT_EQ(take(queue, 2).size(), 2u);
    EXPECT_TRUE(take(queue, 3).empty());  // late by 3 frames
    queue.push(numbered(3, 2).data(), 2);
    EXPECT_EQ(queue.prime(), 5u);
    EXPECT_TRUE(take(queue, 2).empty());  // waits for the larger prime
    queue.push(numbered(5, 3).data(), 3);
    EXPECT_EQ(take(queue, 2), (std::vector<float>{3, 4}));
    EXPECT_EQ(take(queue, 3), (std::vector<float>{5, 6, 7}));

    // Later than the largest prime: bounded.
    EXPECT_TRUE(take(queue, 8).empty());
    queue.push(numbered(8, 1).data(), 1);
    EXPECT_EQ(queue.prime(), 9u);

    JitterQueue paused(1, {.capacity = 64, .prime = 2, .slack = 30, .largestPrime = 9, .pause = 8});
    paused.push(numbered(1, 2).data(), 2);
    EXPECT_EQ(take(paused, 2).size(), 2u);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(take(paused, 2).empty());
    paused.push(numbered(3, 2).data(), 2);
    EXPECT_EQ(paused.prime(), 2u);
}

TEST(JitterQueue, AHoleIsSilence) {
    JitterQueue queue(1, sized(64, 1, slack));
    queue.push(numbered(1, 1).data(), 1);
    queue.push(nullptr, 2);
    EXPECT_EQ(take(queue, 3), (std::vector<float>{1, 0, 0}));
}

// Stereo pieces and holes of uneven sizes through storage that is no power of two long, so pieces
// and takes wrap round its end at every offset: each frame comes out once, in order, both channels.
TEST(JitterQueue, PiecesThatWrapRoundTheStorageComeOutInOrder) {
    constexpr std::uint32_t capacity = 7;
    JitterQueue queue(2, sized(capacity, 1, capacity));
    const std::uint32_t pieces[] = {3, 5, 2, 6, 1, 4, 7, 3};
    const std::uint32_t takes[] = {2, 4, 3, 6, 1, 5, 7, 2};
    float next = 1;
    std::vector<float> expected;
    for (std::size_t i = 0; i < std::size(pieces); ++i) {
        const bool hole = i % 3 == 2;
        std::vector<float> piece;
        for (std::uint32_t frame = 0; frame < pieces[i]; ++frame, ++next) {
            piece.push_back(hole ? 0.0f : next);
            piece.push_back(hole ? 0.0f : -next);
        }
        queue.push(hole ? nullptr : piece.data(), pieces[i]);
        expected.insert(expected.end(), piece.begin(), piece.end());
        std::vector<float> mixed(2 * std::size_t{takes[i]}, 0.5f);
        const std::uint32_t taken = queue.addInto(mixed.data(), takes[i]);
        ASSERT_EQ(taken, std::min(takes[i], static_cast<std::uint32_t>(expected.size() / 2))) << "piece " << i;
        for (std::uint32_t value = 0; value < 2 * taken; ++value)
            EXPECT_EQ(mixed[value], expected[value] + 0.5f) << "piece " << i << ", value " << value;
        expected.erase(expected.begin(), expected.begin() + 2 * std::ptrdiff_t{taken});
        queue.end();  // gives what it holds without priming again after a dry take
    }
}

TEST(JitterQueue, AnEndedQueueDrainsWithoutPrimingThenIsFinished) {
    JitterQueue queue(1, sized(64, prime, slack));
    queue.push(numbered(1, 2).data(), 2);
    EXPECT_TRUE(take(queue, 2).empty());
    queue.end();
    EXPECT_FALSE(queue.finished());
    EXPECT_EQ(take(queue, 4), (std::vector<float>{1, 2}));
    EXPECT_TRUE(queue.finished());
}

}  // namespace
}  // namespace kiv
