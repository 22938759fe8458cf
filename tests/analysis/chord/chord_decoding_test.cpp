#include "analysis/chord_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kiv;
using namespace kiv::ChordAnalysis;

namespace {

constexpr double hop = 512.0 / 22050.0;

// Log-probabilities whose every frame in [from, to) seconds gives `p` to one class and spreads the
// rest evenly over the others.
struct Probabilities {
    std::int64_t frames;
    std::vector<float> P;

    explicit Probabilities(double seconds) : frames(std::int64_t(std::floor(seconds / hop)) + 1), P(std::size_t(frames) * 84) {
        set(0, seconds + 1, 0, 1.0f / 84);
    }
    void set(double from, double to, int chordClass, float p) {
        for (std::int64_t f = std::int64_t(std::ceil(from / hop)); f < frames && double(f) * hop < to; ++f) {
            for (int c = 0; c < 84; ++c) P[std::size_t(f * 84 + c)] = std::log((1 - p) / 83);
            P[std::size_t(f * 84 + chordClass)] = std::log(p);
        }
    }
    // Exact mean log-probabilities for two classes, the rest filling up to one.
    void setPair(double from, double to, int a, float la, int b, float lb) {
        const float rest = std::log((1 - std::exp(la) - std::exp(lb)) / 82);
        for (std::int64_t f = std::int64_t(std::ceil(from / hop)); f < frames && double(f) * hop < to; ++f) {
            for (int c = 0; c < 84; ++c) P[std::size_t(f * 84 + c)] = rest;
            P[std::size_t(f * 84 + a)] = la;
            P[std::size_t(f * 84 + b)] = lb;
        }
    }
};

std::vector<float> silentSpectrum(std::int64_t frames) { return std::vector<float>(std::size_t(frames) * 84, 0.0f); }

DecodingInput inputFor(const Probabilities& p, const std::vector<float>& S, double tempo, double seconds) {
    DecodingInput in;
    in.P = p.P;
    in.S = S;
    in.frames = p.frames;
    in.tempo = tempo;
    in.firstBeat = 0;
    in.length = seconds;
    return in;
}

}  // namespace

TEST(HalfBarGrid, StepsBackFromTheFirstDownbeat) {
    const std::vector<double> grid = halfBarGrid(1, 10, 120, 0.3);
    const std::vector<double> expected{0, 0.8, 1.8, 2.8, 3.8, 4.8, 5.8, 6.8, 7.8, 8.8, 9.8, 10};
    ASSERT_EQ(grid.size(), expected.size());
    for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_NEAR(grid[i], expected[i], 1e-9) << i;
}

TEST(HalfBarGrid, DownbeatAtZero) {
    const std::vector<double> grid = halfBarGrid(0, 5, 60, 0);
    EXPECT_EQ(grid, (std::vector<double>{0, 2, 4, 5}));
}

TEST(ChordDecoding, SegmentFramesFollowTheGrid) {
    // The segment 0.8 ... 1.8 s covers frames 35 ... 77: a chord only there starts and ends with it.
    EXPECT_EQ(std::int64_t(std::ceil(0.8 / hop)), 35);
    EXPECT_EQ(std::int64_t(std::ceil(1.8 / hop)), 78);
}

TEST(ChordDecoding, FindsAProgressionOnTheBars) {
    // C, Am, F, G, one bar each at 120 BPM (2 s a bar).
    Probabilities p(8);
    const int progression[] = {0, 9 + 12, 5, 7};
    for (int bar = 0; bar < 4; ++bar) p.set(bar * 2.0, bar * 2.0 + 2, progression[bar], 0.9f);
    const auto S = silentSpectrum(p.frames);
    const std::vector<Decoded> chords = decodeChords(inputFor(p, S, 120, 8));
    ASSERT_EQ(chords.size(), 4u);
    for (int bar = 0; bar < 4; ++bar) {
        SCOPED_TRACE(bar);
        EXPECT_EQ(chords[std::size_t(bar)].chordClass, progression[bar]);
        EXPECT_NEAR(chords[std::size_t(bar)].start, bar * 2.0, 1e-9);
        EXPECT_NEAR(chords[std::size_t(bar)].end, bar * 2.0 + 2, 1e-9);
        EXPECT_EQ(chords[std::size_t(bar)].bass, std::nullopt);
        EXPECT_EQ(chords[std::size_t(bar)].voicing, std::nullopt);
    }
}

TEST(ChordDecoding, PrefersThePlainTriad) {
    struct Case {
        int best;
        float margin;
        int expected;
    };
    const Case cases[] = {
        {24, 0.1f, 0},       // C7 only 0.1 above C: C
        {24, 0.16f, 24},     // 0.16 above: C7 stays
        {48, 0.1f, 12},      // Cm7 is weighed against Cm
        {38, 0.1f, 2},       // Dmaj7 against D
        {60 + 11, 0.1f, 23}, // B° against Bm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.best);
        Probabilities p(8);
        const int triad = c.best % 12 + 12 * ((c.best / 12 == 0 || c.best / 12 == 2 || c.best / 12 == 3) ? 0 : 1);
        p.setPair(0, 9, c.best, std::log(0.5f), triad, std::log(0.5f) - c.margin);
        const auto S = silentSpectrum(p.frames);
        const std::vector<Decoded> chords = decodeChords(inputFor(p, S, 120, 8));
        ASSERT_EQ(chords.size(), 1u);
        EXPECT_EQ(chords[0].chordClass, c.expected);
    }
}

TEST(ChordDecoding, DropsWeakSegmentsBeforeTheFirstConfidentOne) {
    Probabilities p(10);
    p.set(0, 2, 0, 0.2f);   // weak C in the first bar
    p.set(2, 10, 7, 0.8f);  // then G
    const auto S = silentSpectrum(p.frames);
    const std::vector<Decoded> chords = decodeChords(inputFor(p, S, 120, 10));
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0].chordClass, 7);
    EXPECT_NEAR(chords[0].start, 2.0, 1e-9);
    EXPECT_NEAR(chords[0].end, 10.0, 1e-9);
}

TEST(ChordDecoding, WeakSegmentTakesThePreviousChord) {
    // G confident for three bars, then a half bar whose best (D, 0.3) has little family mass while G
    // keeps 0.2: it becomes G and merges; then G again.
    Probabilities p(8);
    p.set(0, 6, 7, 0.8f);
    p.setPair(6, 7, 2, std::log(0.3f), 7, std::log(0.2f));
    p.set(7, 8, 7, 0.8f);
    const auto S = silentSpectrum(p.frames);
    const std::vector<Decoded> chords = decodeChords(inputFor(p, S, 120, 8));
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0].chordClass, 7);
    EXPECT_NEAR(chords[0].end, 8.0, 1e-9);
}

TEST(ChordDecoding, TooLittleConfidenceGivesNoChords) {
    struct Case {
        double confidentSeconds;
        double seconds;
        bool found;
    };
    const Case cases[] = {
        {3.0, 8, false},   // one and a half bars confident
        {4.0, 8, true},    // exactly two bars and half the segments
        {4.0, 20, false},  // two bars, but fewer than half the segments
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Probabilities p(c.seconds);
        p.set(0, c.confidentSeconds, 0, 0.9f);
        p.set(c.confidentSeconds, c.seconds + 1, 0, 0.2f);
        const auto S = silentSpectrum(p.frames);
        EXPECT_EQ(!decodeChords(inputFor(p, S, 120, c.seconds)).empty(), c.found);
    }
}

TEST(ChordDecoding, ChangesInsideTheReadingsSegmentsStillGiveChords) {
    // C and G two beats each of a reading at 120 BPM, changing one beat (a reading at half the real
    // tempo) or half a beat (a reading on the off-beats) after its segment lines: every two-beat segment
    // holds two chords and none is confident.
    for (const double offset : {0.5, 0.25}) {
        SCOPED_TRACE(offset);
        const double seconds = 16;
        Probabilities p(seconds);
        for (int k = -1; offset + k < seconds; ++k) p.set(std::max(0.0, offset + k), offset + k + 1, k % 2 == 0 ? 0 : 7, 0.9f);
        const auto S = silentSpectrum(p.frames);
        const std::vector<Decoded> chords = decodeChords(inputFor(p, S, 120, seconds));
        ASSERT_EQ(chords.size(), 17u);
        EXPECT_NEAR(chords[0].start, 0, 1e-9);
        for (std::size_t i = 1; i < chords.size(); ++i) {
            EXPECT_NEAR(chords[i].start, offset + double(i) - 1, 1e-9);
            EXPECT_EQ(chords[i].chordClass, i % 2 == 1 ? 0 : 7);
        }
    }
}

TEST(ChordDecoding, SumsTheBassProfileOfMergedSegments) {
    Probabilities p(4);
    p.set(0, 5, 0, 0.9f);
    auto S = silentSpectrum(p.frames);
    // E1 (row 4) louder than C1 (row 0) throughout: the C chord is heard over E.
    for (std::int64_t f = 0; f < p.frames; ++f) {
        S[std::size_t(4 * p.frames + f)] = 0.3f;
        S[std::size_t(0 * p.frames + f)] = 0.1f;
    }
    const std::vector<Decoded> chords = decodeChords(inputFor(p, S, 120, 4));
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0].bass, 4);
}

TEST(FinishSpan, SilentBassIsNoInversion) {
    Span span;
    span.chordClass = 9 + 12;  // Am over a bass profile of zeros
    EXPECT_EQ(finishSpan(span, nullptr).bass, std::nullopt);
}

TEST(FinishSpan, BassFromTheSpectrum) {
    struct Case {
        const char* story;
        int chordClass;
        int peak;
        float peakValue;
        float rootValue;
        std::optional<int> bass;
    };
    const Case cases[] = {
        {"E under C, 1.5 times the root", 0, 4, 1.5f, 1.0f, 4},
        {"E under C, not loud enough", 0, 4, 1.4f, 1.0f, std::nullopt},
        {"D is no tone of C", 0, 2, 3.0f, 1.0f, std::nullopt},
        {"the root itself", 0, 0, 3.0f, 3.0f, std::nullopt},
        {"B♭ under C7", 24, 10, 2.0f, 1.0f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        Span span;
        span.chordClass = c.chordClass;
        span.start = 1;
        span.end = 2;
        span.bass[std::size_t(c.chordClass % 12)] = c.rootValue;
        span.bass[std::size_t(c.peak)] = c.peakValue;
        const Decoded d = finishSpan(span, nullptr);
        EXPECT_EQ(d.bass, c.bass);
        EXPECT_EQ(d.voicing, std::nullopt);
        EXPECT_EQ(d.start, 1);
        EXPECT_EQ(d.end, 2);
    }
}

TEST(FinishSpan, BassAndVoicingFromNoteActivity) {
    // C chord over E2: activity at E2 (40), C3 (48), E3 (52), G3 (55) for the whole span.
    NoteActivity::Activity activity;
    activity.frames = 200;
    activity.values.assign(std::size_t(activity.frames) * 88, 0.0f);
    for (int f = 0; f < activity.frames; ++f)
        for (const auto& [note, a] : {std::pair{40, 0.5f}, {48, 0.8f}, {52, 0.6f}, {55, 0.5f}})
            activity.values[std::size_t(f * 88 + note - 21)] = a;
    Span span;
    span.chordClass = 0;
    span.start = 0.5;
    span.end = 1.5;
    const Decoded d = finishSpan(span, &activity);
    EXPECT_EQ(d.bass, 4);
    EXPECT_EQ(d.voicing, (std::vector<int>{40, 48, 52, 55}));
}
