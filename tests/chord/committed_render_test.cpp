// The shipped chord model on a short render of C, Am, F, G at 100 BPM (two rounds and a closing C, one bar each,
// piano, bass and drums), and on eight fast bars in D at 180 BPM (vibraphone and walking bass), both made by
// tools/chord-model/make_test_render.sh.
#include "analysis/chord_analysis.h"
#include "analysis/chord_naming.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace kiv;

namespace {

const QString render = kiv::test::sourcePath("tests/chord/fixtures/c-am-f-g-100bpm.ogg");

QStringList namesOf(const ChordAnalysis::Result& result) {
    QStringList names;
    for (const ChordSpan& chord : result.chords) names.append(chord.name);
    return names;
}

}  // namespace

TEST(CommittedRender, KeyTempoAndChords) {
    const ChordAnalysis::Result result = ChordAnalysis::analyze(render, std::nullopt, std::nullopt, 0, 1);
    EXPECT_EQ(result.key, "C major");
    ASSERT_TRUE(result.tempo);
    ASSERT_TRUE(result.tempo->tempo);
    EXPECT_NEAR(*result.tempo->tempo, 100, 2);
    const QStringList names = namesOf(result);
    // The four chords in order, twice, then C; a chord may be split by a passing inversion but not replaced.
    QStringList triads;
    for (const QString& name : names)
        if (triads.isEmpty() || triads.back() != triadName(name)) triads.append(triadName(name));
    EXPECT_EQ(triads, (QStringList{"C", "Am", "F", "G", "C", "Am", "F", "G", "C"})) << names.join(" ").toStdString();
    for (std::size_t i = 1; i < result.chords.size(); ++i) EXPECT_GE(result.chords[i].start, result.chords[i - 1].end - 1e-9);
}

TEST(CommittedRender, CallerTempoIsUsedAndNotReturned) {
    TempoAnalysis::Result tempo;
    tempo.bpm = 100;
    tempo.tempo = 100;
    tempo.firstBeat = 0;
    tempo.barPhase = 0;
    const ChordAnalysis::Result result = ChordAnalysis::analyze(render, tempo, std::nullopt, 0, 1);
    EXPECT_EQ(result.tempo, std::nullopt);
    ASSERT_FALSE(result.chords.empty());
    EXPECT_EQ(triadName(result.chords.front().name), "C");
    EXPECT_NEAR(result.chords.front().start, 0, 1e-9);
}

TEST(CommittedRender, TempoWithoutFirstBeatGivesNoChords) {
    TempoAnalysis::Result tempo;
    tempo.bpm = 100;
    tempo.tempo = 100;
    const ChordAnalysis::Result result = ChordAnalysis::analyze(render, tempo, std::nullopt, 0, 1);
    EXPECT_TRUE(result.chords.empty());
    EXPECT_EQ(result.key, "C major");
    EXPECT_EQ(result.tempo, std::nullopt);
}

TEST(CommittedRender, LabelWithinTheMarginWins) {
    // A minor, the relative key, scores close to C major: a label naming it is taken.
    const ChordAnalysis::Result result = ChordAnalysis::analyze(render, std::nullopt, QString("A minor"), 0, 1);
    EXPECT_EQ(result.key, "A minor");
    EXPECT_EQ(result.keyAlt, "C major");
}

TEST(CommittedRender, LiveKeyOfTheTake) {
    const ChordAnalysis::Region region = ChordAnalysis::readRegion(render, 65536, 0, 1);
    EXPECT_EQ(ChordAnalysis::liveKey(region.samples, 22050), "C major");
}

TEST(CommittedRender, OffsetCountsFromTheFilesStart) {
    TempoAnalysis::Result tempo;
    tempo.bpm = 100;
    tempo.tempo = 100;
    tempo.firstBeat = 4.8;  // a bar line, in seconds of the file
    tempo.barPhase = 0;
    const ChordAnalysis::Result result = ChordAnalysis::analyze(render, tempo, std::nullopt, 0.2, 1);
    ASSERT_FALSE(result.chords.empty());
    EXPECT_GT(result.chords.front().start, 3.0);
}

TEST(CommittedRender, FastSongReadAtHalfTempoOnTheOffBeatsHasChords) {
    // What the tempo analysis reads in it: 90 BPM, its beats on the song's second and fourth beats.
    const TempoAnalysis::Result tempo{.bpm = 90, .tempo = 90, .firstBeat = 0.328, .barPhase = 3, .alternate = std::nullopt};
    const QString fast = kiv::test::sourcePath("tests/chord/fixtures/d-bm-charleston-180bpm.ogg");
    const ChordAnalysis::Result result = ChordAnalysis::analyze(fast, tempo, std::nullopt, 0, 1);
    EXPECT_EQ(result.key, "D major");
    // The last four bars: D, G/B, A, D, each on its bar line (a bar is 4/3 s).
    ASSERT_GE(result.chords.size(), 4u) << namesOf(result).join(" ").toStdString();
    const std::vector<ChordSpan> last(result.chords.end() - 4, result.chords.end());
    const QStringList triads{"D", "G", "A", "D"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(triadName(last[i].name), triads[qsizetype(i)]) << namesOf(result).join(" ").toStdString();
        EXPECT_NEAR(last[i].start, 4.0 / 3 * double(4 + i), 0.05);
    }
}
