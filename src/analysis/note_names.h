#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kiv {

// Names of notes as every part of the program writes them: letters with the signs ♭ (U+266D) and
// ♯ (U+266F). Pitch classes run 0...11 from C.
inline constexpr QChar flatSign{0x266D};
inline constexpr QChar sharpSign{0x266F};
inline constexpr QChar diminishedSign{0x00B0};

using NoteNames = std::array<QString, 12>;
const NoteNames& defaultNoteNames();  // C, C♯, D, E♭, E, F, F♯, G, A♭, A, B♭, B
const NoteNames& sharpNoteNames();
const NoteNames& flatNoteNames();

// The seven letters C D E F G A B in this order and their pitch classes (also the major scale).
inline constexpr std::array<char16_t, 7> noteLetters{u'C', u'D', u'E', u'F', u'G', u'A', u'B'};
inline constexpr std::array<int, 7> letterPitchClasses{0, 2, 4, 5, 7, 9, 11};

// Letter steps up from the tonic's letter, by interval 0...11 from the key's major tonic.
inline constexpr std::array<int, 12> degreeSteps{0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};

// n reduced into 0...11, negative remainders moved up.
constexpr int pitchClassOf(int n) { return ((n % 12) + 12) % 12; }

// An upper-case letter followed by any number of ♭/b and ♯/#; none for anything else (c, H, C♮, "").
std::optional<int> pitchClass(QStringView note);

// The name with every lettered ♭ or ♯ note written in sharps (E♭ major → D♯ major, C♭ → B); ASCII
// b and # are left alone.
QString sharpSpelling(const QString& name);

// The letter (index 0...6) spelled to reach the pitch class with at most one sign; none when that
// would take two signs or a sign on a white key (E♯, C♭).
std::optional<QString> spelledNote(int pitchClass, int letterIndex);

// The note named in the key's accidentals: flats, sharps, or the default names when the key has none.
QString noteNameInKey(int pitchClass, const std::optional<QString>& key);

// Index 0...6 of a letter, or none.
std::optional<int> letterIndex(QChar letter);

}  // namespace kiv
