/*
 * Builds key names from a pitch class and reads them back as text. keyName takes the tonic from
 * one of two tables, each built on first use. keyUsesFlats, relativeMajorTonic and
 * keyAlternativeHint go through tonicClass to get a pitch class, and relate a minor key to its
 * relative major by adding 3 semitones.
 */
#include "analysis/key_names.h"

#include "analysis/note_names.h"

#include <algorithm>
#include <array>

namespace kiv {
namespace {

// Flat spellings with one exception, F♯ at 6, so keyUsesFlats answers false for that key.
const NoteNames& majorKeyTonics() {
    static const NoteNames names = [] {
        NoteNames n = flatNoteNames();
        n[6] = QString::fromUtf16(u"F♯");
        return n;
    }();
    return names;
}

// Sharp spellings except at 3 and 10, so keyUsesFlats answers true for E♭ minor and B♭ minor.
const NoteNames& minorKeyTonics() {
    static const NoteNames names = [] {
        NoteNames n = sharpNoteNames();
        n[3] = QString::fromUtf16(u"E♭");
        n[10] = QString::fromUtf16(u"B♭");
        return n;
    }();
    return names;
}

// F, B♭, E♭, A♭ and D♭ major.
constexpr std::array<int, 5> flatKeyTonics{5, 10, 3, 8, 1};

std::optional<int> tonicClass(const QString& key) {
    // The space is what marks a key, so a lone C♯ gives none.
    if (!key.contains(u' ')) return std::nullopt;
    return pitchClass(keyTonic(key));
}

}  // namespace

QString keyTonic(const QString& key) { return key.section(u' ', 0, 0); }

bool isMinorKey(const QString& key) { return key.endsWith(QLatin1String("minor")); }

QString keyName(int pitchClass, bool minor) {
    const int pc = pitchClassOf(pitchClass);
    return minor ? minorKeyTonics()[pc] + QLatin1String(" minor") : majorKeyTonics()[pc] + QLatin1String(" major");
}

QString shortKeyName(const QString& key) {
    if (!key.contains(u' ')) return sharpSpelling(key);
    return sharpSpelling(keyTonic(key)) + (isMinorKey(key) ? QStringLiteral("m") : QString());
}

std::optional<bool> keyUsesFlats(const std::optional<QString>& key) {
    if (!key) return std::nullopt;
    const std::optional<int> tonic = tonicClass(*key);
    if (!tonic) return std::nullopt;
    const QString tonicText = keyTonic(*key);
    // A sign in the tonic decides first. E♭ minor has to end here: its relative major is class 6,
    // which is not among flatKeyTonics.
    if (tonicText.contains(flatSign)) return true;
    if (tonicText.contains(sharpSign)) return false;
    // D minor gives 2 + 3 = 5, F major, so flats; E minor gives 4 + 3 = 7, G major, so sharps; A
    // minor wraps to 0, so neither.
    const int major = key->endsWith(QLatin1String("major")) ? *tonic : pitchClassOf(*tonic + 3);
    if (major == 0) return std::nullopt;
    return std::find(flatKeyTonics.begin(), flatKeyTonics.end(), major) != flatKeyTonics.end();
}

std::optional<MajorTonic> relativeMajorTonic(const QString& key) {
    const std::optional<int> tonic = tonicClass(key);
    if (!tonic) return std::nullopt;
    // tonicClass found a space, so key is not empty and front may be read.
    const std::optional<int> letter = letterIndex(key.front());
    if (!letter) return std::nullopt;
    // The relative major lies three semitones and two letters up: F♯ minor (6, F) gives 9 and A.
    if (isMinorKey(key)) return MajorTonic{pitchClassOf(*tonic + 3), (*letter + 2) % 7};
    return MajorTonic{*tonic, *letter};
}

QString keyAlternativeHint(const QString& key, const QString& alternative) {
    const QString shown = sharpSpelling(alternative);
    const std::optional<int> keyClass = tonicClass(key);
    const std::optional<int> shownClass = tonicClass(shown);
    if (!keyClass || !shownClass) return QStringLiteral("Click to use ") + shown;
    const bool keyMinor = isMinorKey(key);
    const bool shownMinor = isMinorKey(shown);
    if (keyMinor == shownMinor) return QStringLiteral("Could be ") + shown + QStringLiteral(". Click to use it");
    const QString mode = shownMinor ? QStringLiteral("minor") : QStringLiteral("major");
    // The minor key's class plus 3 must be the major key's, whichever of the two is shown: for C
    // major and A minor, 9 + 3 wraps to 0.
    const bool relative = keyMinor ? *shownClass == pitchClassOf(*keyClass + 3)
                                   : *keyClass == pitchClassOf(*shownClass + 3);
    if (relative) return QStringLiteral("Could be the relative ") + mode + QStringLiteral(". Click to use ") + shown;
    if (*keyClass == *shownClass)
        return QStringLiteral("Could be ") + mode + QStringLiteral(", same root. Click to use ") + shown;
    return QStringLiteral("Could be ") + shown + QStringLiteral(". Click to use it");
}

}  // namespace kiv
