/*
 * Covers the conversion of events to and from flat JSON, and the words for how an action was
 * started. Writing puts the fields beside "e" and "t" in one object. Reading takes those two keys
 * out again and keeps the remaining values that are a bool, a number or a word.
 */
#include "diagnostics/usage/usage_event.h"
#include "diagnostics/usage/usage_how.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace kiv {
namespace {

// Broken JSON gives an empty object without an error, so a typo in a case looks like an event
// without a name.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// QJsonObject sorts its keys, so the expected text is alphabetical whatever order the fields were
// given in.
TEST(UsageEvent, JsonFormIsOneFlatObject) {
    const UsageEvent event{"clip_exported", "2026-03-14T09:20:00Z", {{"format", "wav"}, {"how", "save"}}};
    EXPECT_EQ(QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact),
              R"({"e":"clip_exported","format":"wav","how":"save","t":"2026-03-14T09:20:00Z"})");
    const UsageEvent typed{"recording_done", "2026-03-14T09:20:00Z", {{"mic", true}, {"secs", 12.5}, {"status", 7}}};
    EXPECT_EQ(QJsonDocument(typed.toJson()).toJson(QJsonDocument::Compact),
              R"({"e":"recording_done","mic":true,"secs":12.5,"status":7,"t":"2026-03-14T09:20:00Z"})");
}

// A missing or null time reads as empty text, to be filled in later, but a time of another type
// refuses the event. Values that are objects, arrays or null are skipped and the rest is kept.
TEST(UsageEvent, ReadingBack) {
    struct Case {
        const char* json;
        std::optional<UsageEvent> event;
    };
    const Case cases[] = {
        {R"({"e":"midi_exported","t":"2026-03-14T09:20:00Z"})", UsageEvent{"midi_exported", "2026-03-14T09:20:00Z", {}}},
        {R"({"e":"midi_exported"})", UsageEvent{"midi_exported", "", {}}},
        {R"({"e":"midi_exported","t":null})", UsageEvent{"midi_exported", "", {}}},
        {R"({"t":"2026-03-14T09:20:00Z"})", std::nullopt},
        {R"({"e":5,"t":"2026-03-14T09:20:00Z"})", std::nullopt},
        {R"({"e":"midi_exported","t":5})", std::nullopt},
        {R"({"e":"x","t":"","a":true,"b":2.5,"c":"word","d":{"k":1},"f":null,"g":[1]})",
         UsageEvent{"x", "", {{"a", true}, {"b", 2.5}, {"c", "word"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(UsageEvent::fromJson(object(c.json)), c.event);
    }
}

// A bool or a word never equals a number, so true and "1" both differ from 1. Whole numbers and
// fractions share one case, so 3 equals 3.0.
TEST(UsageEvent, ValuesKeepTheirCase) {
    EXPECT_NE(UsageValue(true), UsageValue(1));
    EXPECT_NE(UsageValue("1"), UsageValue(1));
    EXPECT_EQ(UsageValue(3), UsageValue(3.0));
    EXPECT_EQ(*UsageValue(-7).number(), -7.0);
}

// The words are part of the uploaded data, so renaming one changes what is sent. Reading is
// case-sensitive: "Window" gives no value.
TEST(UsageHow, WordsAreTheCaseNames) {
    const std::pair<UsageHow, QString> cases[] = {
        {UsageHow::window, "window"}, {UsageHow::menubar, "menubar"}, {UsageHow::shortcut, "shortcut"}};
    for (const auto& [how, word] : cases) {
        EXPECT_EQ(usageHowWord(how), word);
        EXPECT_EQ(usageHowFromWord(word), how);
    }
    EXPECT_EQ(usageHowFromWord("Window"), std::nullopt);
}

}  // namespace
}  // namespace kiv
