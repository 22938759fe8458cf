/*
 * Feeds raw values to the recording helpers and reads the resulting event from the end of the
 * queue. The helpers convert numbers into a form the schema accepts, and the schema then drops
 * single fields it does not allow. A dropped field leaves the event in place, while an unknown
 * event name is refused as a whole. The counts have no endpoint here, so no upload removes events
 * between a call and its check.
 */
#include "usage_counts_fixture.h"

#include <limits>

namespace kiv::test {
namespace {

class UsageBuildersTest : public UsageCountsTest {
protected:
    // The queue already holds app_opened from construction, so back() is valid from the start. The
    // reference may dangle after the next recorded event, so read it anew each time.
    const UsageEvent& last() const { return counts->state().queue.back(); }
    // Built after the base fixture's members and destroyed before them, which it needs because it
    // uses their folder, clock and transport.
    std::unique_ptr<UsageCounts> counts = make(std::nullopt);
};

// A negative status is sent as its unsigned 32-bit value, since the schema refuses negative
// numbers: -50 becomes 4294967296 - 50 = 4294967246. A missing status leaves the field out, which
// differs from status 0.
TEST_F(UsageBuildersTest, RecordingFailed) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> status;
        UsageFields fields;
    };
    const Case cases[] = {
        {"no status", std::nullopt, {{"why", "other"}, {"step", "tap"}, {"output", "usb"}}},
        {"status 0", 0, {{"why", "other"}, {"step", "tap"}, {"output", "usb"}, {"status", 0}}},
        {"status -50", -50, {{"why", "other"}, {"step", "tap"}, {"output", "usb"}, {"status", 4294967246.0}}},
        {"four-character code", 0x21646174, {{"why", "other"}, {"step", "tap"}, {"output", "usb"}, {"status", 560226676}}},
        {"lowest", std::numeric_limits<std::int32_t>::min(),
         {{"why", "other"}, {"step", "tap"}, {"output", "usb"}, {"status", 2147483648.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        counts->recordRecordingFailed("tap", c.status, "usb");
        EXPECT_EQ(last().e, "recording_failed");
        EXPECT_EQ(last().fields, c.fields);
    }
    counts->recordRecordingFailed("no_audio", std::nullopt, "bluetooth");
    EXPECT_EQ(last().fields, (UsageFields{{"why", "other"}, {"step", "no_audio"}, {"output", "bluetooth"}}));
    // The unlisted step and output are dropped one by one, and the status beside them survives.
    counts->recordRecordingFailed("warp", 1, "speaker");
    EXPECT_EQ(last().fields, (UsageFields{{"why", "other"}, {"status", 1}}));
}

// Halves round up, so 2.5 gives 3 and 3599.5 gives 3600. Negative lengths and NaN become 0 rather
// than losing the field.
TEST_F(UsageBuildersTest, FileDroppedRoundsTheSeconds) {
    const std::pair<double, double> cases[] = {
        {2.5, 3}, {2.4, 2}, {-0.7, 0}, {-0.4, 0}, {0, 0}, {3599.5, 3600}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [seconds, secs] : cases) {
        SCOPED_TRACE(seconds);
        counts->recordFileDropped("m4a", seconds);
        EXPECT_EQ(last().e, "file_dropped");
        EXPECT_EQ(last().fields, (UsageFields{{"format", "m4a"}, {"secs", secs}}));
    }
    // Infinity is not turned into 0 but dropped, and so is the unlisted format, which leaves an
    // event with no fields.
    counts->recordFileDropped("flac", std::numeric_limits<double>::infinity());
    EXPECT_EQ(last().fields, UsageFields{});
}

TEST_F(UsageBuildersTest, ClipDragged) {
    for (const QString format : {"wav", "mp3", "aiff", "m4a"}) {
        counts->recordClipDragged(format);
        EXPECT_EQ(last().e, "clip_dragged");
        EXPECT_EQ(last().fields, (UsageFields{{"format", format}}));
    }
}

// The result tells whether an event was queued, not whether its fields were kept: "dock" is
// dropped and the call still returns true.
TEST_F(UsageBuildersTest, RecordReportsWhetherTheEventWasQueued) {
    const std::size_t before = counts->state().queue.size();
    EXPECT_FALSE(counts->record("app_closed"));
    EXPECT_EQ(counts->state().queue.size(), before);
    EXPECT_TRUE(counts->record("recording_started", {{"how", "dock"}}));
    EXPECT_EQ(last(), (UsageEvent{"recording_started", "2026-03-14T09:20:00Z", {}}));
    EXPECT_TRUE(counts->record("recording_started", {{"how", usageHowWord(UsageHow::shortcut)}}));
    EXPECT_EQ(last().fields, (UsageFields{{"how", "shortcut"}}));
    // Each accepted event is on disk by the time record returns, without waiting for an upload or
    // for shutdown.
    EXPECT_EQ(stored()->queue, counts->state().queue);
}

}  // namespace
}  // namespace kiv::test
