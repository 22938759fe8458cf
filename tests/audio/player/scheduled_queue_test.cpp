// The queue of scheduled pieces both engines render from: frames in order, and each handler once, when due.
#include "platform/pulse/scheduled_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

// Records the order in which handlers run. The completions keep a pointer to this object, so it
// must stay in place until the last of them has run.
struct Log {
    std::vector<std::string> calls;
    ScheduledQueue::Completion note(std::string name) {
        return [this, name] { calls.push_back(name); };
    }
};

// The right sample is the negated left one, so swapped or shifted channels show up in a
// comparison.
std::vector<float> stereo(std::initializer_list<float> left) {
    std::vector<float> samples;
    for (float value : left) {
        samples.push_back(value);
        samples.push_back(-value);
    }
    return samples;
}

TEST(ScheduledQueueTest, TakesFramesInOrderAcrossPiecesScaled) {
    ScheduledQueue queue;
    queue.push(stereo({1, 2, 3}), 2, std::nullopt, {});
    queue.push(stereo({4, 5}), 2, std::nullopt, {});
    std::vector<float> out(10, 0.0f);
    std::vector<ScheduledQueue::Completion> due;
    std::int64_t taken = 0;
    while (taken < 5) {
        // A take may stop at the end of a piece, so five frames can come as 3 and then 2. Retiring
        // before each take removes the used-up piece and brings up the next.
        queue.retireTaken(taken, due);
        const auto count = queue.take(out.data() + taken * 2, 5 - taken, 0.5f);
        // A take of zero frames would keep this loop running forever.
        ASSERT_GT(count, 0);
        taken += count;
    }
    EXPECT_EQ(out, (std::vector<float>{0.5f, -0.5f, 1, -1, 1.5f, -1.5f, 2, -2, 2.5f, -2.5f}));
    // The last piece leaves the queue only when it is retired, not when its last frame is taken.
    queue.retireTaken(taken, due);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.take(out.data(), 1, 1.0f), 0);
}

// One row per completion type. The log is never cleared, so `afterHeard` also includes the calls
// already listed in `afterTaken`.
struct HandlerCase {
    const char* name;
    std::optional<CompletionType> type;
    std::int64_t heardBy;  // sample time the render reaches afterwards
    std::vector<std::string> afterTaken;
    std::vector<std::string> afterHeard;
};

class ScheduledQueueHandlers : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(ScheduledQueueHandlers, RunOnceWhenDue) {
    const auto& c = GetParam();
    ScheduledQueue queue;
    Log log;
    queue.push(stereo({1, 2, 3, 4}), 2, c.type, log.note("piece"));
    std::vector<float> out(8);
    ASSERT_EQ(queue.take(out.data(), 4, 1.0f), 4);
    std::vector<ScheduledQueue::Completion> due;
    queue.retireTaken(4, due);
    // retireTaken only hands over the handlers that are due and the caller runs them, whereas
    // completePlayedBack runs its own.
    for (auto& done : due) done();
    EXPECT_EQ(log.calls, c.afterTaken);
    queue.completePlayedBack(c.heardBy);
    // The repeated call proves that a handler is dropped once it has run.
    queue.completePlayedBack(c.heardBy);
    EXPECT_EQ(log.calls, c.afterHeard);
}

// The piece ends at sample time 4. Being heard up to 3 is one frame short; reaching 4 exactly is
// enough.
INSTANTIATE_TEST_SUITE_P(
    Types, ScheduledQueueHandlers,
    ::testing::Values(HandlerCase{"consumedOnceTaken", CompletionType::dataConsumed, 4, {"piece"}, {"piece"}},
                      HandlerCase{"playedBackWaitsForItsEnd", CompletionType::dataPlayedBack, 3, {}, {}},
                      HandlerCase{"playedBackAtItsEnd", CompletionType::dataPlayedBack, 4, {}, {"piece"}},
                      HandlerCase{"noTypeNoCall", std::nullopt, 10, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduledQueueTest, PieceOfNoFramesRetiresAsItComesUp) {
    ScheduledQueue queue;
    Log log;
    queue.push({}, 2, CompletionType::dataConsumed, log.note("empty"));
    queue.push(stereo({1}), 2, CompletionType::dataConsumed, log.note("one"));
    std::vector<ScheduledQueue::Completion> due;
    // No frame has been taken yet, but the empty piece is already complete and retires. The
    // one-frame piece behind it stays.
    queue.retireTaken(0, due);
    ASSERT_EQ(due.size(), 1u);
    due.front()();
    EXPECT_EQ(log.calls, std::vector<std::string>{"empty"});
    EXPECT_EQ(queue.size(), 1u);
}

TEST(ScheduledQueueTest, ClearDropsPiecesAndOwedHandlersUnrun) {
    ScheduledQueue queue;
    Log log;
    queue.push(stereo({1}), 2, CompletionType::dataPlayedBack, log.note("heard"));
    queue.push(stereo({2}), 2, CompletionType::dataConsumed, log.note("taken"));
    std::vector<float> out(2);
    queue.take(out.data(), 1, 1.0f);
    std::vector<ScheduledQueue::Completion> due;
    // The first piece is used up but not yet heard, so its handler is owed; the second has not
    // been touched.
    queue.retireTaken(1, due);
    EXPECT_TRUE(queue.awaitsPlayback());
    queue.clear();
    // Time 100 is far beyond both pieces, so any handler that survived the clear would run here.
    queue.completePlayedBack(100);
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.awaitsPlayback());
    EXPECT_TRUE(log.calls.empty());
}

}  // namespace
}  // namespace kiv
