/*
 * Pins down the arithmetic of editing a recording: cropping to the handles, moving the beat grid,
 * finding a loop, swapping key or tempo and taking in an analysis. Handles and silences are
 * fractions of the duration, while beats, chords and crop bounds are in seconds, so many expected
 * values come from multiplying or dividing by the clip's length. The edits return a new Recording,
 * which the tests compare with the clip they started from.
 */
#include "library/recording.h"
#include "library_test_clips.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using test::plainClip;

Recording tempoClip(double duration, double tempo) {
    Recording clip = plainClip();
    clip.duration = duration;
    clip.tempo = tempo;
    clip.silenceStart = clip.silenceEnd = 0;
    clip.inF = 0;
    clip.outF = 1;
    return clip;
}

TEST(RecordingEdits, CropThresholds) {
    Recording clip = tempoClip(100, 120);
    // On 100 s these handles cut 0.04 s from each end, which is too little to crop; 0.001 at the
    // head, or 0.1 s, is enough.
    clip.inF = 0.0004;
    clip.outF = 0.9996;
    EXPECT_EQ(clip.croppedToHandles(), clip);
    clip.inF = 0.001;
    EXPECT_NE(clip.croppedToHandles(), clip);
}

TEST(RecordingEdits, CropOfACropKeepsTheFirstFullTakeAndRestores) {
    Recording clip = tempoClip(100, 120);
    clip.inF = 0.2;
    clip.outF = 0.6;
    clip.analysisVersion = 26;
    const Recording once = clip.croppedToHandles();
    EXPECT_DOUBLE_EQ(once.cropStart, 20);
    EXPECT_DOUBLE_EQ(*once.cropEnd, 60);
    EXPECT_DOUBLE_EQ(once.duration, 40);
    ASSERT_TRUE(once.hasFullTake());
    EXPECT_EQ(once.fullTake->duration, 100);
    Recording handles = once;
    handles.inF = 0.25;
    handles.outF = 0.75;
    // Handles are fractions of the 40 s crop, so the new bounds are 20 + 0.25 * 40 = 30 and 20 +
    // 0.75 * 40 = 50. The full take stays the 100 s one.
    const Recording twice = handles.croppedToHandles();
    EXPECT_DOUBLE_EQ(twice.cropStart, 30);
    EXPECT_DOUBLE_EQ(*twice.cropEnd, 50);
    EXPECT_DOUBLE_EQ(twice.duration, 20);
    EXPECT_EQ(twice.fullTake, once.fullTake);
    // Restoring maps the same handles onto the 100 s take: 30 / 100 = 0.3 and 50 / 100 = 0.5.
    const Recording restored = handles.restoringFullTake();
    EXPECT_DOUBLE_EQ(restored.inF, 0.3);
    EXPECT_DOUBLE_EQ(restored.outF, 0.5);
    EXPECT_EQ(restored.duration, 100);
    EXPECT_FALSE(restored.hasFullTake());
    EXPECT_EQ(restored.cropEnd, std::nullopt);
    EXPECT_EQ(restored.cropStart, 0);
}

// The last argument is the new start. At 120 a beat lasts 0.5 s, so from 1.0 the next beat is at
// 1.25, two beats on from 0.25. The phase counts beats up to beat one, so it drops by two, and 1 -
// 2 = -1 wraps to 3 in a bar of four. A beat exactly on the start gives 0.
TEST(RecordingEdits, RealignedBeatGrid) {
    EXPECT_EQ(realignedBeatGrid(0.25, 120, 1, 1.0), (RealignedBeatGrid{0.25, 3}));
    EXPECT_EQ(realignedBeatGrid(0.25, 120, 1, 0.75), (RealignedBeatGrid{0.0, 0}));
    EXPECT_EQ(realignedBeatGrid(std::nullopt, 120, 1, 1.0), (RealignedBeatGrid{std::nullopt, 1}));
    EXPECT_EQ(realignedBeatGrid(0.25, std::nullopt, 1, 1.0), (RealignedBeatGrid{0.25, 1}));
    EXPECT_EQ(realignedBeatGrid(0.25, 120, std::nullopt, 1.0), (RealignedBeatGrid{0.25, std::nullopt}));
    EXPECT_EQ(realignedBeatGrid(0.25, 1e300, 1, 1.0), (RealignedBeatGrid{0.25, 1}));  // no integer holds the beats
}

TEST(RecordingEdits, ExcerptDropsShortChords) {
    Recording clip = tempoClip(20, 120);
    clip.chords = {{"C", 9.98, 10.2, std::nullopt}};
    // Only 0.04 s of the chord is left after 10.16, so it is dropped; from 10.0 its 0.2 s stay,
    // with the start cut to 0.
    EXPECT_TRUE(clip.excerpt(10.16, 5).chords.empty());
    const Recording kept = clip.excerpt(10.0, 5);
    ASSERT_EQ(kept.chords.size(), 1u);
    EXPECT_DOUBLE_EQ(kept.chords[0].start, 0);
    EXPECT_NEAR(kept.chords[0].end, 0.2, 1e-12);
    EXPECT_EQ(kept.inF, 0);
    EXPECT_EQ(kept.outF, 1);
}

TEST(RecordingEdits, LoopTrim) {
    Recording clip = tempoClip(10, 120);
    clip.silenceStart = 0.02;
    clip.silenceEnd = 0.18;
    clip.firstBeat = 0.25;
    // The sound runs from 0.2 s to 8.2 s, four bars of 2 s. The loop keeps those 8 s but starts on
    // the beat at 0.25 s, which gives 0.025 and 0.825.
    const auto loop = clip.loopTrim();
    ASSERT_TRUE(loop);
    EXPECT_NEAR(loop->first, 0.025, 1e-12);
    EXPECT_NEAR(loop->second, 0.825, 1e-12);
    Recording shortHead = clip;
    shortHead.silenceStart = 0.005;
    EXPECT_EQ(shortHead.loopTrim(), std::nullopt);
    Recording threeBars = clip;
    // Sound up to 6.2 s makes three bars, which gives no loop.
    threeBars.silenceEnd = 0.38;
    EXPECT_EQ(threeBars.loopTrim(), std::nullopt);
}

TEST(RecordingEdits, DownbeatStart) {
    Recording clip = tempoClip(10, 120);
    clip.firstBeat = 0.3;
    clip.barPhase = 1;
    // Beat one is one beat after 0.3 s, at 0.8 s, or 0.08 of 10 s.
    EXPECT_NEAR(*clip.downbeatStart(), 0.08, 1e-12);
    clip.firstBeat = 1.995;
    clip.barPhase = 0;
    // One bar before 1.995 s is -0.005 s, near enough to count as a downbeat on the start, so the
    // result is 0.
    EXPECT_EQ(clip.downbeatStart(), 0.0);
    clip.silenceStart = 0.001;  // 10 ms of head silence
    EXPECT_EQ(clip.downbeatStart(), std::nullopt);
}

TEST(RecordingEdits, MinimumKeptLength) {
    EXPECT_DOUBLE_EQ(tempoClip(10, 120).minimumKeptLength(), 0.05);
    Recording noTempo = plainClip();
    noTempo.duration = 10;
    EXPECT_DOUBLE_EQ(noTempo.minimumKeptLength(), 0.05);
    noTempo.duration = 2;
    // Half a second would be 0.25 of this clip, but the result stops at 0.08, as it does at zero
    // duration.
    EXPECT_DOUBLE_EQ(noTempo.minimumKeptLength(), 0.08);
    noTempo.duration = 0;
    EXPECT_DOUBLE_EQ(noTempo.minimumKeptLength(), 0.08);
}

TEST(RecordingEdits, SwappingTempoTwiceGivesTheClipBack) {
    Recording clip = test::fullClip();
    const Recording swapped = clip.swappingTempo();
    EXPECT_EQ(swapped.bpm, clip.bpmAlt);
    EXPECT_EQ(swapped.fullTake->firstBeat, clip.fullTake->firstBeatAlt);
    EXPECT_NE(swapped.bpmPicked, clip.bpmPicked);
    // This holds only if each change undoes itself when repeated, the flip of bpmPicked included.
    EXPECT_EQ(swapped.swappingTempo(), clip);
}

TEST(RecordingEdits, SwappingKeyRespellsChords) {
    Recording clip = plainClip();
    clip.key = QStringLiteral("C major");
    clip.keyAlt = QString::fromUtf16(u"E♭ major");
    clip.chords = {{QString::fromUtf16(u"D♯m7"), 0, 1, std::nullopt}};
    const Recording swapped = clip.swappingKey();
    EXPECT_EQ(swapped.key, clip.keyAlt);
    EXPECT_TRUE(swapped.keyPicked);
    EXPECT_EQ(swapped.chords[0].name, QString::fromUtf16(u"E♭m7"));
    EXPECT_EQ(plainClip().swappingKey().title, plainClip().title);
}

TEST(RecordingEdits, ApplyingAnalysisKeepsTheUsersKeyPick) {
    Recording clip = plainClip();
    clip.key = QStringLiteral("A minor");
    clip.keyAlt = QStringLiteral("C major");
    clip.keyPicked = true;
    ChordAnalysis::Result chords;
    chords.key = QStringLiteral("C major");
    chords.keyAlt = QStringLiteral("A minor");
    chords.chords = {{"Am", 1.5, 2.5, std::nullopt}};
    const Recording result = clip.applyingAnalysis(std::nullopt, chords, false, 0.5);
    // The analysis puts C major first, but the picked A minor stays in front and C major becomes
    // the alternative.
    EXPECT_EQ(result.key, QStringLiteral("A minor"));
    EXPECT_EQ(result.keyAlt, QStringLiteral("C major"));
    EXPECT_TRUE(result.keyPicked);
    // The last argument, 0.5 s, is taken off the times of the analysis.
    EXPECT_EQ(result.chords[0], (ChordSpan{"Am", 1.0, 2.0, std::nullopt}));
    EXPECT_TRUE(result.analyzed);
    EXPECT_EQ(result.analysisVersion, 26);
}

TEST(RecordingEdits, ApplyingAnalysisWithoutTempoClearsTheTempoFields) {
    const Recording result = test::fullClip().applyingAnalysis(std::nullopt, {}, true, 0);
    EXPECT_EQ(result.bpm, std::nullopt);
    EXPECT_EQ(result.tempo, std::nullopt);
    EXPECT_EQ(result.firstBeat, std::nullopt);
    EXPECT_EQ(result.barPhase, std::nullopt);
    EXPECT_EQ(result.bpmAlt, std::nullopt);
    EXPECT_EQ(result.tempoAlt, std::nullopt);
    EXPECT_EQ(result.firstBeatAlt, std::nullopt);
    EXPECT_EQ(result.barPhaseAlt, std::nullopt);
    EXPECT_EQ(result.analysisVersion, 26);
}

TEST(RecordingEdits, ApplyingAnalysisTrimsToALoopAndKeepsTheTempoPick) {
    Recording clip = plainClip();
    clip.duration = 10;
    clip.silenceStart = clip.inF = 0.02;
    clip.silenceEnd = 0.18;
    clip.outF = 0.82;
    clip.bpm = 60;
    clip.bpmAlt = 120;
    clip.bpmPicked = true;
    TempoAnalysis::Result tempo{120, 120.0, 0.75, 0, TempoAnalysis::Beat::Alternate{60, 60.0, 0.75, 0}};
    const Recording result = clip.applyingAnalysis(tempo, {}, true, 0.5);
    // With 0.5 s taken off, the beat at 0.75 s lands on 0.25 s, so the loop is the one in
    // LoopTrim. The end silence follows the new handle: 1 - 0.825 = 0.175.
    EXPECT_NEAR(result.inF, 0.025, 1e-12);
    EXPECT_NEAR(result.outF, 0.825, 1e-12);
    EXPECT_NEAR(result.silenceEnd, 0.175, 1e-12);
    EXPECT_EQ(result.bpm, 60);  // the user's pick came back to the front
    EXPECT_TRUE(result.bpmPicked);
    EXPECT_DOUBLE_EQ(*result.firstBeatAlt, 0.25);
}

TEST(RecordingEdits, AlignBarPhasePutsBeatOneOnTheLoopStart) {
    Recording clip = plainClip();
    clip.duration = 10;
    clip.silenceStart = 0.02;
    clip.silenceEnd = 0.18;
    const TempoAnalysis::Result aligned =
        clip.alignBarPhase({120, 120.0, 1.25, 2, TempoAnalysis::Beat::Alternate{120, 120.0, 1.25, 2}}, 1.0);
    // The beat at 1.25 s is at 0.25 s in the clip, where the loop starts, so phase 2 becomes 0 for
    // both tempos.
    EXPECT_EQ(aligned.barPhase, 0);
    EXPECT_EQ(aligned.alternate->barPhase, 0);
    const TempoAnalysis::Result unchanged = plainClip().alignBarPhase({120, 120.0, 1.25, 2, std::nullopt}, 1.0);
    EXPECT_EQ(unchanged.barPhase, 2);
}

}  // namespace
}  // namespace kiv
