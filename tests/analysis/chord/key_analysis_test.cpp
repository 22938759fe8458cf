/*
 * Checks how a key is found from per-frame chord log-probabilities P and a note spectrum S, and
 * separately from note activity. The two inputs are laid out differently: P holds 84 chord values
 * for each frame in turn, while S holds a whole row of frames for each of its 84 notes, so swapped
 * indices would still be in range. isTonal and keyScores read both, and chooseKey and matchLabel
 * then work on a list of scored keys. Their tests build that list by hand, so they don't depend on
 * the scoring.
 */
#include "analysis/key_analysis.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv;
using namespace kiv::ChordAnalysis;

namespace {

// A score list with the given keys on top, in that order, and every other key far below.
KeyScores scoresWith(std::initializer_list<KeyScore> top) {
    // The caller must give `top` from best to worst, since nothing is sorted here. The rest follow
    // from -1.01 downwards in steps of 0.01, so the list holds all 24 keys in falling order, and a
    // filler is more than half a point below any top score used here.
    KeyScores scores(top);
    float low = -1;
    for (const bool minor : {false, true})
        for (int t = 0; t < 12; ++t) {
            const Key key{t, minor};
            if (std::none_of(scores.begin(), scores.end(), [&](const KeyScore& s) { return s.key == key; }))
                scores.push_back({key, low -= 0.01f});
        }
    return scores;
}

// A key is its tonic's pitch class, counted in semitones from C = 0, and a flag that is true for
// minor.
constexpr Key cMajor{0, false}, aMinor{9, true}, dMinor{2, true}, aMajor{9, false}, gMajor{7, false};

// frames frames where the first `confident` give `p` to C and all are equally loud.
struct Frames {
    std::int64_t frames;
    std::vector<float> P, S;
    Frames(std::int64_t n, std::int64_t confident, float p) : frames(n), P(std::size_t(n) * 84), S(std::size_t(n) * 84, 0.0f) {
        // Each frame's 84 probabilities add up to 1: with p = 0.5, C gets 0.5 and the other 83
        // share 0.5, about 0.006 each. Later frames still favour C but only at 0.3, which must not
        // count as confident. One equally loud note per frame makes every frame a loud one, so the
        // confident share is simply confident / n.
        for (std::int64_t f = 0; f < n; ++f) {
            const float top = f < confident ? p : 0.3f;
            for (int c = 0; c < 84; ++c) P[std::size_t(f * 84 + c)] = std::log((1 - top) / 83);
            P[std::size_t(f * 84)] = std::log(top);
            S[std::size_t(30 * n + f)] = 1;
        }
    }
};

}  // namespace

TEST(Pearson, Correlations) {
    const std::vector<float> x{1, 2, 3, 4};
    EXPECT_NEAR(pearson(x, std::vector<float>{2, 4, 6, 8}), 1, 1e-6);
    EXPECT_NEAR(pearson(x, std::vector<float>{8, 6, 4, 2}), -1, 1e-6);
    EXPECT_EQ(pearson(x, std::vector<float>{5, 5, 5, 5}), 0);  // no variance: divided by 1e-12, not by 0
    // Empty input has no mean to take and must give 0 too, not NaN.
    EXPECT_EQ(pearson({}, {}), 0);
}

TEST(IsTonal, NeedsFourSecondsOfConfidentFrames) {
    struct Case {
        std::int64_t frames;
        std::int64_t confident;
        bool tonal;
    };
    // A frame lasts 512 / 22050 s, so 173 is the smallest count that passes four seconds: 172
    // frames are 3.99 s. The last case keeps those 173 frames but among 400, a share of 43 %, so
    // length alone is not enough.
    const Case cases[] = {
        {250, 150, false},  // 60 % confident, but only 3.5 s
        {288, 173, true},   // 173 confident frames: 4.02 s, 60 %
        {400, 173, false},  // fewer than half the loud frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const Frames f(c.frames, c.confident, 0.5f);
        EXPECT_EQ(isTonal(f.P, f.S, f.frames), c.tonal);
    }
}

TEST(KeyScores, SilenceHasNoKey) {
    const std::int64_t frames = 300;
    const std::vector<float> P(std::size_t(frames) * 84, std::log(1.0f / 84));
    const std::vector<float> S(std::size_t(frames) * 84, 0.0f);
    EXPECT_EQ(keyScores(P, S, frames), std::nullopt);
    EXPECT_FALSE(isTonal(P, S, frames));
    // The frame count decides, not the vectors' size: 0 frames must give false without dividing by
    // the count.
    EXPECT_FALSE(isTonal(P, S, 0));
}

TEST(KeyScores, CChordsAndCScaleGiveCMajor) {
    // The model hears C, F and G; the spectrum holds the C major scale in the upper octaves.
    const std::int64_t frames = 300;
    std::vector<float> P(std::size_t(frames) * 84), S(std::size_t(frames) * 84, 0.0f);
    for (std::int64_t f = 0; f < frames; ++f) {
        // Chord classes 0, 5 and 7 are the major chords on C, F and G. C sounds for half the
        // frames and the others for a quarter each. A minor has the same seven notes, so the
        // weight on C and G has to tip the result to C major.
        const int chord = f < 150 ? 0 : (f < 225 ? 5 : 7);
        for (int c = 0; c < 84; ++c) P[std::size_t(f * 84 + c)] = std::log(0.1f / 83);
        P[std::size_t(f * 84 + chord)] = std::log(0.9f);
        for (const int pc : {0, 2, 4, 5, 7, 9, 11})
            S[std::size_t((36 + pc) * frames + f)] = pc == 0 || pc == 7 ? 1.0f : 0.5f;
    }
    const auto scores = keyScores(P, S, frames);
    ASSERT_TRUE(scores);
    ASSERT_EQ(scores->size(), 24u);
    EXPECT_EQ((*scores)[0].key, cMajor);
    for (std::size_t i = 1; i < scores->size(); ++i) EXPECT_GE((*scores)[i - 1].score, (*scores)[i].score);
}

TEST(KeyScores, EqualScoresKeepTheirOrder) {
    // No chord weight and sound only in the two lowest octaves (left out of the chroma): every key
    // scores exactly 0.
    const std::int64_t frames = 10;
    // A log-probability of minus infinity is a probability of 0, so no chord adds any weight.
    const std::vector<float> P(std::size_t(frames) * 84, -INFINITY);
    std::vector<float> S(std::size_t(frames) * 84, 0.0f);
    for (std::int64_t f = 0; f < frames; ++f)
        for (int r = 0; r < 24; ++r) S[std::size_t(r * frames + f)] = 1;
    const auto scores = keyScores(P, S, frames);
    ASSERT_TRUE(scores);
    // Ties must keep the order in which keys are scored, the twelve majors and then the twelve
    // minors, so index 11 is B major and 12 is C minor. A sort that isn't stable could swap them
    // and make the chosen key arbitrary.
    EXPECT_EQ((*scores)[0].key, cMajor);
    EXPECT_EQ((*scores)[11].key, (Key{11, false}));
    EXPECT_EQ((*scores)[12].key, (Key{0, true}));
}

TEST(ChooseKey, AlternativeWhenCloseOrMatched) {
    struct Case {
        const char* story;
        KeyScores scores;
        std::optional<Key> match;
        KeyChoice expected;
    };
    // A gap of 0.02 names the runner-up as alternative and one of 0.06 does not. When the label's
    // key is not the best, the best becomes the alternative: D minor at 0.9, not the second-placed
    // G major.
    const Case cases[] = {
        {"close runner-up", scoresWith({{aMinor, 0.81f}, {cMajor, 0.79f}}), std::nullopt, {aMinor, cMajor}},
        {"clear winner", scoresWith({{aMinor, 0.81f}, {cMajor, 0.75f}}), std::nullopt, {aMinor, std::nullopt}},
        {"label wins", scoresWith({{dMinor, 0.9f}, {gMajor, 0.6f}, {cMajor, 0.5f}}), cMajor, {cMajor, dMinor}},
        {"label is the best", scoresWith({{cMajor, 0.9f}, {aMinor, 0.88f}}), cMajor, {cMajor, aMinor}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        EXPECT_EQ(chooseKey(c.scores, c.match), c.expected);
    }
}

TEST(MatchLabel, WithinHalfAPointOfTheBest) {
    struct Case {
        const char* story;
        KeyScores scores;
        QString label;
        bool eitherMode;
        std::optional<Key> expected;
    };
    // With the flag set, the label's tonic counts in both modes: A major is 0.7 below the best and
    // out of reach, but A minor is only 0.3 below and is taken. Labels are compared as spelled, so
    // another name for the same pitch finds nothing even when that key leads.
    const Case cases[] = {
        {"0.4 below", scoresWith({{dMinor, 0.9f}, {cMajor, 0.5f}}), "C major", false, cMajor},
        {"0.6 below", scoresWith({{dMinor, 0.9f}, {cMajor, 0.3f}}), "C major", false, std::nullopt},
        {"either mode takes A minor", scoresWith({{dMinor, 0.9f}, {aMinor, 0.6f}, {aMajor, 0.2f}}), "A major", true, aMinor},
        {"without the flag A major is too low", scoresWith({{dMinor, 0.9f}, {aMinor, 0.6f}, {aMajor, 0.2f}}), "A major", false,
         std::nullopt},
        {"ASCII flat never matches", scoresWith({{Key{3, false}, 0.9f}}), "Eb major", false, std::nullopt},
        {"sharp spelling never matches", scoresWith({{Key{3, false}, 0.9f}}), "D♯ major", false, std::nullopt},
        {"the key's own spelling", scoresWith({{Key{3, false}, 0.9f}}), "E♭ major", false, Key{3, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        EXPECT_EQ(matchLabel(c.scores, c.label, c.eitherMode), c.expected);
    }
}

TEST(KeyFromNotes, NeedsActivityAndAClearProfile) {
    const int frames = 100;
    // Activity has 88 values per frame, and MIDI note 21 is the first of them, hence n - 21. Notes
    // sound in the first `activeFrames` frames and the rest stay silent.
    const auto activityWith = [&](int activeFrames, std::initializer_list<int> notes) {
        std::vector<float> a(std::size_t(frames) * 88, 0.0f);
        for (int f = 0; f < activeFrames; ++f)
            for (const int n : notes) a[std::size_t(f * 88 + n - 21)] = 0.8f;
        return a;
    };
    // The G major scale with G, B and D stressed.
    const auto gScale = {55, 57, 59, 60, 62, 64, 66, 67, 71, 74, 79, 83};
    // G and B occur in three octaves and D in two, while A, C, E and F♯ occur once. That sets G
    // major apart from keys that share most of its notes.
    EXPECT_EQ(keyFromNotes(activityWith(50, gScale), frames), gMajor);
    EXPECT_EQ(keyFromNotes(activityWith(19, gScale), frames), std::nullopt);  // active in fewer than a fifth
    // One of each pitch class makes a flat profile, which fits no key better than another.
    EXPECT_EQ(keyFromNotes(activityWith(50, {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71}), frames), std::nullopt);
    EXPECT_EQ(keyFromNotes({}, 0), std::nullopt);
}

// These names carry the real ♭ and ♯ signs, the spelling a label needs for matchLabel to find its
// key.
TEST(KeyNames, OfKeys) {
    EXPECT_EQ(keyNameOf(Key{3, false}), "E♭ major");
    EXPECT_EQ(keyNameOf(Key{6, true}), "F♯ minor");
}
