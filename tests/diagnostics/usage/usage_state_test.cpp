/*
 * Pins the JSON text that UsageState is kept as: encode writes it compactly with sorted keys, and
 * decode gives back an equal state, a state filled with defaults, or none at all.
 */
#include "diagnostics/usage/usage_state.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(UsageState, EncodesWithSortedKeysAndNoIndentation) {
    // An event's own fields are written beside e and t in one object, not nested, so how sorts
    // between them.
    const UsageState state{"0f8fad5b-d9cb-469f-a165-70867728950e", true,
                           {{"recording_started", "2026-03-14T09:20:00Z", {{"how", "menubar"}}}}, 2};
    EXPECT_EQ(state.encode(),
              R"({"install":"0f8fad5b-d9cb-469f-a165-70867728950e","queue":[{"e":"recording_started","how":"menubar",)"
              R"("t":"2026-03-14T09:20:00Z"}],"share":true,"tries":2})");
    EXPECT_EQ(UsageState::decode(state.encode()), state);
}

TEST(UsageState, DecodingIsLenientAboutMissingKeysAndStrictAboutTypes) {
    const UsageEvent event{"midi_exported", "2026-03-14T09:20:00Z", {}};
    struct Case {
        const char* json;
        std::optional<UsageState> state;
    };
    // A missing or null key takes its default: an empty install, sharing on, no events, zero
    // tries. A wrong type in install, share or tries rejects the whole text, as does a fraction or
    // a number too large for tries, while a bad queue costs only the queue. Negative tries are
    // kept as they are.
    const Case cases[] = {
        {"{}", UsageState{"", true, {}, 0}},
        {R"({"install":"abc","share":false,"tries":3})", UsageState{"abc", false, {}, 3}},
        {R"({"install":null,"share":null,"tries":null})", UsageState{"", true, {}, 0}},
        {R"({"tries":-4})", UsageState{"", true, {}, -4}},
        {R"({"queue":[{"e":"midi_exported","t":"2026-03-14T09:20:00Z"}]})", UsageState{"", true, {event}, 0}},
        // one unreadable event empties the queue but keeps the rest
        {R"({"install":"abc","share":false,"tries":2,"queue":[{"e":"midi_exported","t":"2026-03-14T09:20:00Z"},{"t":"x"}]})",
         UsageState{"abc", false, {}, 2}},
        {R"({"queue":[{"e":"midi_exported"},7]})", UsageState{"", true, {}, 0}},
        {R"({"queue":"none"})", UsageState{"", true, {}, 0}},
        {R"({"install":5})", std::nullopt},
        {R"({"share":"yes"})", std::nullopt},
        {R"({"share":1})", std::nullopt},
        {R"({"tries":"2"})", std::nullopt},
        {R"({"tries":1.5})", std::nullopt},
        {R"({"tries":1e30})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {R"("text")", std::nullopt},
        {R"({"install":"abc","queue":[)", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the JSON text in a failure, since all cases share one expectation.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(UsageState::decode(c.json), c.state);
    }
}

}  // namespace
}  // namespace kiv
