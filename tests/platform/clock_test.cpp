/*
 * Checks the manual clock by scheduling callbacks and advancing time by hand, so that no test
 * waits in real time. The callbacks note the clock's reading as they run, which shows both their
 * order and the time they saw. The second test ties a timer to the lifetime of its context object.
 */
#include "platform/core/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, RunsDueTimersInOrderAtTheirTimes) {
    ManualClock clock;
    QObject context;
    std::vector<std::pair<int, Clock::Duration>> ran;
    const auto start = clock.now();
    clock.schedule(300ms, &context, [&] { ran.emplace_back(3, clock.now() - start); });
    clock.schedule(100ms, &context, [&] {
        ran.emplace_back(1, clock.now() - start);
        // Scheduled from inside the callback at 100 ms, so it falls due at 150 ms and still runs
        // within the same advance(250ms).
        clock.schedule(50ms, &context, [&] { ran.emplace_back(2, clock.now() - start); });
    });
    const auto cancelled = clock.schedule(200ms, &context, [&] { ran.emplace_back(9, clock.now() - start); });
    clock.cancel(cancelled);
    clock.advance(250ms);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0], std::make_pair(1, Clock::Duration(100ms)));
    EXPECT_EQ(ran[1], std::make_pair(2, Clock::Duration(150ms)));
    EXPECT_EQ(clock.now() - start, Clock::Duration(250ms));
    clock.advance(50ms);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[2].first, 3);
    EXPECT_EQ(clock.wallNow(), ManualClock().wallNow().addMSecs(300));
}

TEST(ManualClock, SkipsTimersOfDestroyedContexts) {
    ManualClock clock;
    bool ran = false;
    {
        auto context = std::make_unique<QObject>();
        clock.schedule(10ms, context.get(), [&] { ran = true; });
    }
    clock.advance(1s);
    EXPECT_FALSE(ran);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace kiv
