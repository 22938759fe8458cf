/*
 * Spells stored chord names anew for a key by splitting each name into root, quality and bass and
 * building it again from pitch classes. The batch form works in place and looks each distinct name
 * up in a table for that key first, so the parsing runs once per name and key.
 */
#include "library/chord_respelling.h"

#include "analysis/chord_naming.h"
#include "analysis/note_names.h"

namespace kiv {

QString respelledChordName(const QString& name, const std::optional<QString>& key) {
    const ChordNameParts parts = chordNameParts(name);
    const std::optional<int> root = pitchClass(parts.root);
    if (!root) return name;
    std::optional<int> bass;
    if (parts.bass) {
        bass = pitchClass(*parts.bass);
        // An unreadable bass returns the name untouched, because building it without one would
        // drop the slash part.
        if (!bass) return name;
    }
    return chordName(*root, parts.quality, bass, key);
}

QHash<QString, QString>& ChordRespeller::namesFor(const std::optional<QString>& key) {
    return key ? byKey_[*key] : withoutKey_;
}

void ChordRespeller::respell(std::vector<ChordSpan>& chords, const std::optional<QString>& key) {
    if (chords.empty()) return;
    QHash<QString, QString>& names = namesFor(key);
    for (ChordSpan& chord : chords) {
        auto found = names.constFind(chord.name);
        if (found == names.constEnd()) found = names.insert(chord.name, respelledChordName(chord.name, key));
        // Assigning an equal text would only drop the shared copy; keep the original then.
        if (found.value() != chord.name) chord.name = found.value();
    }
}

}  // namespace kiv
