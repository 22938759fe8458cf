/*
 * Checks how far a dragged trim handle may go, when it snaps to a silence edge, and how the chosen
 * audio source survives a save and a load. Positions are fractions of the clip, and dragTarget and
 * clamp must agree on the limits. The source test works on one defaults file, so each of its steps
 * builds on the one before.
 */
#include "library/source_choice.h"
#include "library/trim_rules.h"
#include "library_test_clips.h"
#include "platform/core/user_defaults.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv {
namespace {

using TrimRules::Handle;
using TrimRules::Snapping;

Recording clip(double duration, std::optional<double> tempo) {
    Recording r = test::plainClip();
    r.duration = duration;
    r.tempo = tempo;
    r.inF = 0.3;
    r.outF = 1;
    r.silenceStart = r.silenceEnd = 0;
    return r;
}

TEST(TrimRules, HandlesKeepTheShortestRegionApart) {
    struct Case { const char* name; Recording clip; Handle handle; double proposed; double result; };
    // The smallest gap is a beat, or 0.5 s without tempo, as a fraction of the duration: at 120
    // BPM and 10 s, 0.5 / 10 = 0.05, so the end stops at 0.3 + 0.05 = 0.35. For 2 s that would be
    // 0.25, and 0.08 applies instead.
    const Case cases[] = {
        {"one beat after the start", clip(10, 120), Handle::end, 0.31, 0.35},
        {"never past the end", clip(10, 120), Handle::end, 1.2, 1},
        {"half a second without tempo", clip(10, std::nullopt), Handle::end, 0.31, 0.35},
        {"0.08 of a short clip", clip(2, std::nullopt), Handle::end, 0.31, 0.38},
        {"start before the end", clip(10, 120), Handle::start, 0.99, 0.95},
        {"never before the start", clip(10, 120), Handle::start, -1, 0},
        {"not a number", clip(10, 120), Handle::start, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(TrimRules::dragTarget(c.handle, c.clip, {}, c.proposed), c.result, 1e-12);
        EXPECT_NEAR(TrimRules::clamp(c.handle, c.clip, {}, c.proposed), c.result, 1e-12);
    }
}

TEST(TrimRules, SilenceEdgeSnapping) {
    Recording r = clip(10, 120);
    r.inF = 0;
    r.silenceStart = 0.1;
    EXPECT_DOUBLE_EQ(TrimRules::dragTarget(Handle::start, r, Snapping{true}, 0.12), 0.1);
    // 0.02 from the edge snaps, 0.04 does not.
    EXPECT_DOUBLE_EQ(TrimRules::dragTarget(Handle::start, r, Snapping{true}, 0.14), 0.14);
    EXPECT_DOUBLE_EQ(TrimRules::dragTarget(Handle::start, r, Snapping{false}, 0.12), 0.12);
    r.silenceStart = 0;
    EXPECT_DOUBLE_EQ(TrimRules::dragTarget(Handle::start, r, Snapping{true}, 0.01), 0.01);
    r.silenceEnd = 0.2;
    // silenceEnd is measured back from the clip's end, so the edge lies at 1 - 0.2 = 0.8.
    EXPECT_DOUBLE_EQ(TrimRules::dragTarget(Handle::end, r, Snapping{true}, 0.78), 0.8);
}

TEST(SourceChoice, SavesAndLoadsTheTwoKeys) {
    test::ScratchDir dir;
    UserDefaults defaults(dir.file("defaults.json"));
    EXPECT_EQ(SourceChoice::load(defaults), SourceChoice::allMacAudio());
    SourceChoice::app("com.spotify.client", "Spotify").save(defaults);
    EXPECT_EQ(defaults.string("sourceBundleID"), "com.spotify.client");
    // A second UserDefaults on the same file shows that save reached the disk.
    EXPECT_EQ(SourceChoice::load(UserDefaults(dir.file("defaults.json"))), SourceChoice::app("com.spotify.client", "Spotify"));
    SourceChoice::allMacAudio().save(defaults);
    EXPECT_FALSE(defaults.contains("sourceBundleID"));
    EXPECT_FALSE(defaults.contains("sourceName"));
    defaults.setString("sourceName", "Spotify");
    EXPECT_EQ(SourceChoice::load(defaults), SourceChoice::allMacAudio());
    defaults.setNumber("sourceBundleID", 3);
    EXPECT_EQ(SourceChoice::load(defaults), SourceChoice::allMacAudio());
}

}  // namespace
}  // namespace kiv
