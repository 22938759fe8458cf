/*
 * Turns pitch classes into written names and written names back into pitch classes. Three fixed
 * tables hold the twelve spellings, and the key's accidentals choose among them. Parsing starts
 * from the letter's own pitch class, shifts it by each sign and wraps the sum. Respelling in
 * sharps runs that parser on a letter with its sign and looks the result up in the sharp table.
 */
#include "analysis/note_names.h"

#include "analysis/key_names.h"

namespace kiv {
namespace {

NoteNames makeNames(std::array<const char16_t*, 12> names) {
    NoteNames result;
    for (std::size_t i = 0; i < names.size(); ++i) result[i] = QString::fromUtf16(names[i]);
    return result;
}

// The classes whose sharp and flat names differ: the only ones a single sign may reach.
bool isBlackKey(int pitchClass) {
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

}  // namespace

const NoteNames& defaultNoteNames() {
    // Built on the first call and kept until the process ends, so callers may hold on to the
    // reference.
    static const NoteNames names =
        makeNames({u"C", u"C♯", u"D", u"E♭", u"E", u"F", u"F♯", u"G", u"A♭", u"A", u"B♭", u"B"});
    return names;
}

const NoteNames& sharpNoteNames() {
    static const NoteNames names =
        makeNames({u"C", u"C♯", u"D", u"D♯", u"E", u"F", u"F♯", u"G", u"G♯", u"A", u"A♯", u"B"});
    return names;
}

const NoteNames& flatNoteNames() {
    static const NoteNames names =
        makeNames({u"C", u"D♭", u"D", u"E♭", u"E", u"F", u"G♭", u"G", u"A♭", u"A", u"B♭", u"B"});
    return names;
}

std::optional<int> letterIndex(QChar letter) {
    for (std::size_t i = 0; i < noteLetters.size(); ++i)
        if (letter == QChar(noteLetters[i])) return static_cast<int>(i);
    return std::nullopt;
}

std::optional<int> pitchClass(QStringView note) {
    if (note.isEmpty()) return std::nullopt;
    const std::optional<int> letter = letterIndex(note.front());
    if (!letter) return std::nullopt;
    int value = letterPitchClasses[*letter];
    for (const QChar c : note.mid(1)) {
        if (c == flatSign || c == u'b') --value;
        else if (c == sharpSign || c == u'#') ++value;
        else return std::nullopt;
    }
    // Signs can push the sum outside 0...11, so it is wrapped last: C♭ gives -1, which becomes 11.
    return pitchClassOf(value);
}

QString sharpSpelling(const QString& name) {
    if (!name.contains(flatSign) && !name.contains(sharpSign)) return name;
    QString result;
    result.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool signFollows = i + 1 < name.size() && (name[i + 1] == flatSign || name[i + 1] == sharpSign);
        if (signFollows && letterIndex(c)) {
            if (const auto pc = pitchClass(QStringView(name).mid(i, 2))) {
                result += sharpNoteNames()[*pc];
                // Steps over the sign, which the replacement already covers.
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

std::optional<QString> spelledNote(int pitchClass, int letterIndex) {
    // Adding 6 centres the distance, so 6 means the plain letter, 7 a semitone above it and 5 a
    // semitone below, even across the octave. Pitch class 3 on E gives 3 - 4 + 6 = 5, hence E♭.
    const int g = pitchClassOf(pitchClass - letterPitchClasses[letterIndex] + 6);
    const QString letter{QChar(noteLetters[letterIndex])};
    if (g == 6) return letter;
    if ((g == 7 || g == 5) && isBlackKey(pitchClass)) return letter + (g == 7 ? sharpSign : flatSign);
    return std::nullopt;
}

QString noteNameInKey(int pitchClass, const std::optional<QString>& key) {
    const int pc = pitchClassOf(pitchClass);
    const std::optional<bool> flats = keyUsesFlats(key);
    if (!flats) return defaultNoteNames()[pc];
    return *flats ? flatNoteNames()[pc] : sharpNoteNames()[pc];
}

}  // namespace kiv
