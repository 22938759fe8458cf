#include "analysis/note_activity.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <stop_token>

namespace kiv {
namespace {

// The chord analysis starts the note activity before it knows whether the chords need it, and drops
// it with a stop request when they do not: a stopped computation gives none, never a partial activity.
TEST(NoteActivity, AStopRequestGivesNone) {
    std::vector<float> samples = test::signalFixture("bass_melody");
    const std::vector<float> triad = test::signalFixture("triad");
    samples.insert(samples.end(), triad.begin(), triad.end());  // three windows
    const auto expected = NoteActivity::compute(samples, {1});
    ASSERT_TRUE(expected);
    std::stop_source stopped;
    stopped.request_stop();
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        EXPECT_FALSE(NoteActivity::compute(samples, {threads, stopped.get_token()}));
        const std::stop_source running;
        const auto activity = NoteActivity::compute(samples, {threads, running.get_token()});
        ASSERT_TRUE(activity);
        EXPECT_EQ(*activity, *expected);
    }
}

}  // namespace
}  // namespace kiv
