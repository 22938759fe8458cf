/*
 * Checks the words spoken and shown for chords: sharp-spelled names, degrees in words, and the
 * bars a chord covers when the clip has a tempo.
 */
#include "views/texts/chord_bar_texts.h"

#include "library/recording.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(ChordBarTexts, ChordAccessibilityLabel) {
    struct Case { const char* name; double start, end; const char* key; bool tempo; const char* label; };
    // At 120 BPM from 0.5 s with the downbeat one beat later, bar n starts at 1.0 + 2·(n − 1) s.
    const Case cases[] = {
        {"B♭", 5.0, 9.0, "F major", true, "A♯, four, bars 3 to 4"},
        {"Dm7", 9.0, 10.5, "F major", true, "Dm7, minor six, bar 5"},
        {"E°", 1.0, 3.0, "F major", true, "E°, diminished seven, bar 1"},
        {"A♭", 0.0, 0.5, "F major", true, "G♯, flat three, bar 1"},
        {"C", 1.0, 2.0, nullptr, false, "C"},
        {"C", 1.0, 2.0, "F major", false, "C, five"},
    };
    // Bar 3 starts at 5 s and bar 5 at 9 s, so a chord from 5 to 9 s covers bars 3 to 4: an end
    // exactly on a bar line does not enter the next bar. A chord before the first downbeat still
    // counts as bar 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Recording clip;
        clip.duration = 20;
        if (c.key) clip.key = QString::fromUtf8(c.key);
        if (c.tempo) {
            clip.bpm = 120;
            clip.tempo = 120.0;
            clip.firstBeat = 0.5;
            clip.barPhase = 1;
        }
        // The chord under test comes second, so a label made from the wrong index would name G.
        clip.chords = {{QStringLiteral("G"), 0, 1, std::nullopt}, {QString::fromUtf8(c.name), c.start, c.end, std::nullopt}};
        EXPECT_EQ(ChordBarTexts::chordAccessibilityLabel(clip, 1), QString::fromUtf8(c.label));
    }
}

TEST(ChordBarTexts, OverflowTexts) {
    const QStringList rest{"Am", "B♭", "E♭m"};
    EXPECT_EQ(ChordBarTexts::overflowTip(rest), QStringLiteral("Also: Am, A♯, D♯m"));
    EXPECT_EQ(ChordBarTexts::overflowAccessibilityLabel(rest), QStringLiteral("and 3 more: Am, A♯, D♯m"));
}

}  // namespace
}  // namespace kiv
