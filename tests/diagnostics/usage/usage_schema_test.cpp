/*
 * Tests the schema that decides what an event may contain. It starts with single rules against
 * single values, goes on to the full list of events and fields, and ends with makeEvent, which
 * applies both and settles the time. Fields that break a rule are dropped one at a time, an
 * unknown event name gives no event, and an unusable time is replaced by the given current time.
 */
#include "diagnostics/usage/usage_schema.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace kiv {
namespace {

using namespace UsageRules;

// Passed as the current time, so this moment in an expected result means that the given time was
// not used.
const QDateTime launch = QDateTime::fromSecsSinceEpoch(1'773'480'000, Qt::UTC);  // 2026-03-14T09:20:00Z
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Values are not converted between kinds: 1 is no bool and "12" is no number. Both number rules
// refuse negatives, infinity and NaN, and Int also refuses fractions.
TEST(UsageSchema, RuleAcceptsTheRightValues) {
    struct Case {
        const char* name;
        UsageRule rule;
        UsageValue value;
        bool accepted;
    };
    const UsageRule words = OneOf{{"wav", "mp3"}};
    const Case cases[] = {
        {"listed word", words, "mp3", true},
        {"word in another case", words, "MP3", false},
        {"unlisted word", words, "flac", false},
        {"number for a word", words, 1, false},
        {"bool for a word", words, true, false},
        {"bool true", Bool{}, true, true},
        {"bool false", Bool{}, false, true},
        {"word for a bool", Bool{}, "true", false},
        {"number for a bool", Bool{}, 1, false},
        {"int zero", Int{}, 0, true},
        {"int large", Int{}, 4294967246.0, true},
        {"int fraction", Int{}, 12.5, false},
        {"int negative", Int{}, -1, false},
        {"int infinite", Int{}, inf, false},
        {"int not a number", Int{}, nan, false},
        {"bool for an int", Int{}, true, false},
        {"number fraction", Number{}, 12.5, true},
        {"number zero", Number{}, 0, true},
        {"number negative", Number{}, -1, false},
        {"number negative fraction", Number{}, -0.25, false},
        {"number infinite", Number{}, inf, false},
        {"number not a number", Number{}, nan, false},
        {"word for a number", Number{}, "12", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UsageSchema::accepts(c.rule, c.value), c.accepted);
    }
}

// Equal sizes together with a successful lookup of each name prove that the two sets of events
// match, so a new event has to be added here as well.
TEST(UsageSchema, HoldsTheTwelveEvents) {
    const std::map<QString, QStringList> fieldsOf{
        {"app_opened", {"first", "normalize"}},
        {"permission_result", {"granted"}},
        {"recording_started", {"how"}},
        {"recording_done", {"how", "mic", "secs", "song", "source"}},
        {"recording_failed", {"output", "status", "step", "why"}},
        {"recording_discarded", {"secs"}},
        {"analysis_shown", {"music"}},
        {"midi_exported", {}},
        {"clip_dragged", {"format"}},
        {"clip_exported", {"format", "how"}},
        {"file_dropped", {"format", "secs"}},
        {"file_failed", {"why"}},
    };
    ASSERT_EQ(UsageSchema::schema().size(), fieldsOf.size());
    for (const auto& [name, fields] : fieldsOf) {
        SCOPED_TRACE(name.toStdString());
        const auto found = UsageSchema::schema().find(name);
        // Stops the test before the iterator is dereferenced below.
        ASSERT_NE(found, UsageSchema::schema().end());
        QStringList names;
        for (const auto& [field, rule] : found->second) names << field;
        // Order counts in this comparison and the expected lists are alphabetical, so a new field
        // belongs in its alphabetical place.
        EXPECT_EQ(names, fields);
    }
}

// The same word can be allowed in one event and refused in another: "other" is a format for
// file_dropped but not for clip_dragged. Losing every field, as file_failed does with "full",
// still leaves a valid event.
TEST(UsageSchema, EventsKeepOnlyWhatTheSchemaAllows) {
    struct Case {
        const char* name;
        QString event;
        UsageFields given;
        UsageFields kept;
    };
    const Case cases[] = {
        {"how outside the three words", "recording_started", {{"how", "dock"}}, {}},
        {"how listed", "recording_started", {{"how", "shortcut"}}, {{"how", "shortcut"}}},
        {"extra field", "clip_exported", {{"format", "wav"}, {"how", "save"}, {"size", 10}},
         {{"format", "wav"}, {"how", "save"}}},
        {"secs negative", "recording_done", {{"secs", -1}, {"mic", true}}, {{"mic", true}}},
        {"secs not a number", "recording_done", {{"secs", nan}, {"song", false}}, {{"song", false}}},
        {"secs fraction", "recording_done", {{"secs", 12.5}}, {{"secs", 12.5}}},
        {"status fraction", "recording_failed", {{"status", 12.5}, {"why", "silent"}}, {{"why", "silent"}}},
        {"status whole", "recording_failed", {{"status", 4294967246.0}}, {{"status", 4294967246.0}}},
        {"step no_audio", "recording_failed", {{"step", "no_audio"}}, {{"step", "no_audio"}}},
        {"output word", "recording_failed", {{"output", "usb"}, {"step", "tape"}}, {{"output", "usb"}}},
        {"source input", "recording_done", {{"source", "input"}}, {{"source", "input"}}},
        {"event without fields", "midi_exported", {{"format", "wav"}}, {}},
        {"every field dropped", "file_failed", {{"why", "full"}}, {}},
        {"dropped format other", "file_dropped", {{"format", "other"}, {"secs", 3}}, {{"format", "other"}, {"secs", 3}}},
        {"dragged format other", "clip_dragged", {{"format", "other"}}, {}},
        {"bool as word", "permission_result", {{"granted", "yes"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = UsageSchema::makeEvent(c.event, c.given, std::nullopt, launch);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->e, c.event);
        EXPECT_EQ(event->fields, c.kept);
    }
}

// Names are matched exactly, with no trimming or change of case, so the trailing space in the last
// one is enough to refuse it.
TEST(UsageSchema, AnEventOutsideTheSchemaIsRefused) {
    for (const QString name : {"app_closed", "", "App_Opened", "recording_started "}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(UsageSchema::makeEvent(name, {}, std::nullopt, launch));
    }
}

// A valid time is kept as written, with its offset, and not converted to UTC. It needs the T, a
// zone and a date and hour that exist, so 30 February, hour 24 and a missing zone all fall back to
// the current time. A trailing newline is refused too.
TEST(UsageSchema, TimeStamps) {
    struct Case {
        std::optional<QString> given;
        QString kept;
    };
    const Case cases[] = {
        {std::nullopt, "2026-03-14T09:20:00Z"},
        {"2025-12-31T23:59:59Z", "2025-12-31T23:59:59Z"},
        {"2025-12-31T23:59:59+01:00", "2025-12-31T23:59:59+01:00"},
        {"2025-12-31T23:59:59-0530", "2025-12-31T23:59:59-0530"},
        {"", "2026-03-14T09:20:00Z"},
        {"yesterday", "2026-03-14T09:20:00Z"},
        {"2025-12-31 23:59:59Z", "2026-03-14T09:20:00Z"},
        {"2025-12-31T23:59:59", "2026-03-14T09:20:00Z"},
        {"2025-02-30T10:00:00Z", "2026-03-14T09:20:00Z"},
        {"2025-12-31T24:00:00Z", "2026-03-14T09:20:00Z"},
        {"2025-12-31", "2026-03-14T09:20:00Z"},
        {"2025-12-31T23:59:59Z\n", "2026-03-14T09:20:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.value_or("(none)").toStdString());
        const auto event = UsageSchema::makeEvent("midi_exported", {}, c.given, launch);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->t, c.kept);
    }
}

// The input is 10:20:00.750 at an offset of one hour. The result is moved back to 09:20 UTC and
// the fraction is cut off, as rounding would give 09:20:01.
TEST(UsageSchema, NewTimeStampsAreUtcWithoutFractions) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(1'773'480'000'750, QTimeZone(3600));
    EXPECT_EQ(UsageSchema::timestampText(local), "2026-03-14T09:20:00Z");
}

}  // namespace
}  // namespace kiv
