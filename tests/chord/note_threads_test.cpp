// The chord analysis runs the note model beside the spectrum and the chord model, its windows on as
// many threads as it is given: the chords, their voicings and the key must not depend on how many.
#include "analysis/chord_analysis.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv;

TEST(ChordAnalysisNoteThreads, OneThreadAndSeveralGiveTheSameResult) {
    const QString render = kiv::test::sourcePath("tests/chord/fixtures/c-am-f-g-100bpm.ogg");
    const auto analyze = [&](int threads) {
        return ChordAnalysis::analyze(render, std::nullopt, std::nullopt, 0, 1, ChordAnalysis::chordModel(),
                                      ChordAnalysis::AnalyzeOptions{.noteThreads = threads});
    };
    const ChordAnalysis::Result one = analyze(1);
    ASSERT_FALSE(one.chords.empty());
    EXPECT_TRUE(std::any_of(one.chords.begin(), one.chords.end(), [](const ChordSpan& c) { return c.voicing.has_value(); }));
    EXPECT_EQ(analyze(3), one);
}
