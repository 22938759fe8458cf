/*
 * Checks, with tables of cases, how pitch classes become key and chord names and how such names
 * are read back, respelled, turned into Roman numerals and put into words. Spelling depends on the
 * key, so the same pitch class appears under different names. Functions also differ in what they
 * accept: pitchClass reads an ASCII b or # as an accidental, while the chord name functions and
 * the respelling know only the ♭ and ♯ signs. The tables use UTF-16 literals to hold those signs.
 */
#include "analysis/chord_naming.h"
#include "analysis/key_names.h"
#include "analysis/note_names.h"

#include <gtest/gtest.h>

#include <optional>

namespace kiv {
namespace {

// Wraps the text so that a table can hold both keys and std::nullopt. An empty text is still a
// value here, not a missing key.
std::optional<QString> key(const char16_t* text) { return QString::fromUtf16(text); }
QString t(const char16_t* text) { return QString::fromUtf16(text); }

// Accidentals add up and the result wraps around the octave: Cb is 0 - 1, so 11, and A## is 9 + 2
// = 11. The whole text must be a note, so a lower-case letter, a natural sign or a chord suffix
// refuses it instead of being ignored.
TEST(ChordNaming, PitchClass) {
    struct Case { const char16_t* note; std::optional<int> pc; };
    const Case cases[] = {
        {u"C", 0}, {u"E♭", 3}, {u"Cb", 11}, {u"B#", 0}, {u"Cbb", 10}, {u"A##", 11}, {u"F♯", 6},
        {u"c", std::nullopt}, {u"H", std::nullopt}, {u"", std::nullopt}, {u"C♮", std::nullopt}, {u"Cm", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(t(c.note).toStdString());
        EXPECT_EQ(pitchClass(t(c.note)), c.pc);
    }
}

TEST(ChordNaming, SharpSpellingAndShortKeyName) {
    struct Case { const char16_t* in; const char16_t* sharp; };
    // Changing the sign alone is not enough: F♭ and C♭ become the plain notes E and B, and E♯
    // becomes F. A slash chord's quality and bass are kept, and Bb with an ASCII b passes through
    // unchanged.
    const Case spellings[] = {
        {u"Am7", u"Am7"}, {u"Bb", u"Bb"}, {u"G♭ major", u"F♯ major"}, {u"F♭", u"E"}, {u"E♭ major", u"D♯ major"},
        {u"B♭m7/D", u"A♯m7/D"}, {u"C♭", u"B"}, {u"E♯", u"F"},
    };
    for (const auto& c : spellings) EXPECT_EQ(sharpSpelling(t(c.in)), t(c.sharp));
    const Case shorts[] = {
        {u"C", u"C"}, {u"B♭ minor", u"A♯m"}, {u"A minor", u"Am"}, {u"E♭ major", u"D♯"}, {u"G♭ minor", u"F♯m"},
    };
    for (const auto& c : shorts) EXPECT_EQ(shortKeyName(t(c.in)), t(c.sharp));
}

// There are three answers: flats, sharps, or none to give. The last covers C major and A minor,
// which have neither, as well as a missing key and a text that is not a key name.
TEST(ChordNaming, KeyUsesFlats) {
    struct Case { std::optional<QString> key; std::optional<bool> flats; };
    const Case cases[] = {
        {key(u"C major"), std::nullopt}, {key(u"A minor"), std::nullopt}, {key(u"Cmajor"), std::nullopt},
        {std::nullopt, std::nullopt}, {key(u"F major"), true}, {key(u"D minor"), true}, {key(u"G minor"), true},
        {key(u"B♭ major"), true}, {key(u"G major"), false}, {key(u"E minor"), false}, {key(u"F♯ minor"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.value_or("none").toStdString());
        EXPECT_EQ(keyUsesFlats(c.key), c.flats);
    }
}

TEST(ChordNaming, KeyName) {
    EXPECT_EQ(keyName(3, false), t(u"E♭ major"));
    EXPECT_EQ(keyName(3, true), t(u"E♭ minor"));
    // Negative pitch classes wrap, -1 to 11. A plain % in C++ would leave -1 and index outside a
    // table.
    EXPECT_EQ(keyName(-1, false), t(u"B major"));
    // The mode picks the spelling: pitch class 1 is D♭ in major but C♯ in minor.
    EXPECT_EQ(keyName(1, false), t(u"D♭ major"));
    EXPECT_EQ(keyName(1, true), t(u"C♯ minor"));
    EXPECT_EQ(keyName(8, true), t(u"G♯ minor"));
    EXPECT_EQ(keyName(6, false), t(u"F♯ major"));
    EXPECT_EQ(keyName(10, true), t(u"B♭ minor"));
}

TEST(ChordNaming, RelativeMajorTonicAndSpelledNote) {
    EXPECT_EQ(relativeMajorTonic(t(u"A minor")), (MajorTonic{0, 0}));
    // The pair is a pitch class and a letter counted from C = 0. C minor's relative major lies
    // three semitones and two letters up, which gives E♭: pitch class 3, letter 2.
    EXPECT_EQ(relativeMajorTonic(t(u"C minor")), (MajorTonic{3, 2}));
    EXPECT_EQ(relativeMajorTonic(t(u"Cmajor")), std::nullopt);
    // The letter fixes the accidental: pitch class 3 is one below E (4), so E♭, but one above D
    // (2), so D♯. Where the result would be E♯ or C♭ there is no value, and a caller needs another
    // spelling.
    EXPECT_EQ(spelledNote(3, 2), t(u"E♭"));
    EXPECT_EQ(spelledNote(3, 1), t(u"D♯"));
    EXPECT_EQ(spelledNote(5, 2), std::nullopt);  // never E♯
    EXPECT_EQ(spelledNote(11, 0), std::nullopt);  // never C♭
    EXPECT_EQ(spelledNote(7, 4), t(u"G"));
}

// A chord class is root + 12 × quality: 8 + 12 * 4 = 56 splits into root 56 % 12 = 8 and quality
// 56 / 12 = 4, which is A♭m7 in E♭ major. The quality matters for spelling as well: in C major,
// root 3 is E♭ as a major chord but D♯ as a diminished one. In A minor the diminished chord on 8
// is G♯°, not A♭°.
TEST(ChordNaming, ChordName) {
    struct Case { int chordClass; std::optional<int> bass; std::optional<QString> key; const char16_t* name; };
    const Case cases[] = {
        {3, std::nullopt, key(u"E♭ major"), u"E♭"},
        {8 + 12 * 4, std::nullopt, key(u"E♭ major"), u"A♭m7"},
        {2 + 12 * 5, std::nullopt, key(u"E♭ major"), u"D°"},
        {10, 2, key(u"E♭ major"), u"B♭/D"},
        {11 + 12 * 5, std::nullopt, key(u"A minor"), u"B°"},
        {8 + 12 * 5, std::nullopt, key(u"A minor"), u"G♯°"},
        {4 + 12 * 2, std::nullopt, key(u"A minor"), u"E7"},
        {1 + 12 * 1, 8, std::nullopt, u"C♯m/G♯"},
        {11 + 12 * 5, 5, key(u"C major"), u"B°/F"},
        {0, 6, key(u"C major"), u"C/F♯"},
        {6, std::nullopt, key(u"F major"), u"G♭"},
        {1 + 12 * 5, std::nullopt, key(u"C major"), u"C♯°"},
        {3 + 12 * 5, std::nullopt, key(u"C major"), u"D♯°"},
        {1, std::nullopt, key(u"C major"), u"C♯"},
        {3, std::nullopt, key(u"C major"), u"E♭"},
        {8, std::nullopt, key(u"C major"), u"A♭"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(t(c.name).toStdString());
        EXPECT_EQ(chordName(c.chordClass % 12, chordQualities()[c.chordClass / 12], c.bass, c.key), t(c.name));
    }
}

TEST(ChordNaming, ChordNamePartsAndTriads) {
    EXPECT_EQ(chordNameParts(t(u"F♯m7")), (ChordNameParts{t(u"F♯"), "m7", std::nullopt}));
    // An ASCII b is not part of the root, so it falls into the quality. A bass that is absent and
    // one that is empty differ: no slash gives std::nullopt, a slash with nothing after it gives
    // an empty string.
    EXPECT_EQ(chordNameParts("Bb7"), (ChordNameParts{"B", "b7", std::nullopt}));
    EXPECT_EQ(chordNameParts("N"), (ChordNameParts{"N", "", std::nullopt}));
    EXPECT_EQ(chordNameParts("C/"), (ChordNameParts{"C", "", QString("")}));
    EXPECT_EQ(chordNameParts("/E"), (ChordNameParts{"", "", QString("E")}));
    // The triad drops the seventh and the bass and is spelled with sharps. m7♭5 has to be handled
    // as a whole, since cutting it at the 7 would leave Bm instead of B°.
    EXPECT_EQ(triadName(t(u"B♭maj7/D")), t(u"A♯"));
    EXPECT_EQ(triadName("Dm7"), "Dm");
    EXPECT_EQ(triadName(t(u"Bm7♭5")), t(u"B°"));
}

TEST(ChordNaming, RomanNumeralsAndSpokenDegrees) {
    // Degrees are measured against the major scale on the tonic even in a minor key: C is three
    // semitones above A, so ♭III in A minor. A key without a mode gives no numeral, and neither
    // does the chord N.
    struct Case { const char16_t* chord; std::optional<QString> key; std::optional<QString> numeral; };
    const Case cases[] = {
        {u"Am", key(u"A minor"), t(u"i")}, {u"C", key(u"A minor"), t(u"♭III")},
        {u"G♯°", key(u"A minor"), t(u"vii°")}, {u"F♯m7♭5", key(u"C major"), t(u"♯iv°")},
        {u"N", key(u"C major"), std::nullopt}, {u"C", std::nullopt, std::nullopt}, {u"C", key(u"C"), std::nullopt},
        {u"B♭maj7", key(u"C major"), t(u"♭VII")}, {u"Bbmaj7", key(u"C major"), t(u"VII")},
    };
    for (const auto& c : cases) EXPECT_EQ(romanNumeral(t(c.chord), c.key), c.numeral);
    // Lower case is spoken as minor unless ° makes it diminished, and the quality comes before the
    // accidental. Text that is no numeral is returned as it came.
    struct Spoken { const char16_t* numeral; const char* words; };
    const Spoken spoken[] = {
        {u"♭VII", "flat seven"}, {u"ii", "minor two"}, {u"vii°", "diminished seven"},
        {u"♯iv°", "diminished sharp four"}, {u"V", "five"}, {u"", ""}, {u"X", "X"},
    };
    for (const auto& s : spoken) EXPECT_EQ(spokenDegree(t(s.numeral)), QString(s.words));
}

// A different mode alone does not make a relative key: E minor against C major gets the general
// wording. The hint spells keys with sharps whatever it was given, and without a current key it
// compares nothing.
TEST(ChordNaming, KeyAlternativeHint) {
    struct Case { const char16_t* key; const char16_t* alt; const char16_t* hint; };
    const Case cases[] = {
        {u"A minor", u"C major", u"Could be the relative major. Click to use C major"},
        {u"C major", u"A minor", u"Could be the relative minor. Click to use A minor"},
        {u"C major", u"C minor", u"Could be minor, same root. Click to use C minor"},
        {u"C major", u"G major", u"Could be G major. Click to use it"},
        {u"C major", u"E♭ major", u"Could be D♯ major. Click to use it"},
        {u"C major", u"E minor", u"Could be E minor. Click to use it"},
        {u"", u"E♭ major", u"Click to use D♯ major"},
    };
    for (const auto& c : cases) EXPECT_EQ(keyAlternativeHint(t(c.key), t(c.alt)), t(c.hint));
}

}  // namespace
}  // namespace kiv
