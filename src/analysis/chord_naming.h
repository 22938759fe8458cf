#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kiv {

// Chord names: a root, a quality suffix and an optional "/" with the bass (F♯m7, B♭/D, C♯°), spelled
// for the clip's key. A chord class is root pitch class + 12 × the quality's index (0...83).

using ChordQualities = std::array<QString, 7>;
const ChordQualities& chordQualities();  // "", "m", "7", "maj7", "m7", "°", "m7♭5"

// A root as spelled in a key, the index 0...6 of its letter, and whether the key's spelling had to
// fall back to its plain note names (then the letter index is 0 and means nothing).
struct RootName {
    QString name;
    int letterIndex = 0;
    bool fallback = false;
    bool operator==(const RootName&) const = default;
};

RootName chordRootName(int pitchClass, const std::optional<QString>& key);

// The root of a diminished chord off the key's scale, written as the raised letter below the next
// scale step (C♯ rather than D♭ in C major); none when the key does not call for that.
std::optional<RootName> diminishedRootName(int pitchClass, const std::optional<QString>& key);

QString chordName(int root, QStringView quality, std::optional<int> bass, const std::optional<QString>& key);

// A quality beginning with "°", "dim" or "m7♭5".
bool isDiminishedQuality(QStringView quality);

// The name cut into root (first character and its directly following ♭/♯), quality and the text after
// the first "/" (none without one; empty when the "/" ends the name).
struct ChordNameParts {
    QString root;
    QString quality;
    std::optional<QString> bass;
    bool operator==(const ChordNameParts&) const = default;
};
ChordNameParts chordNameParts(const QString& name);

// Root in sharps with "°", "m" or nothing: B♭maj7/D → A♯, Dm7 → Dm, Bm7♭5 → B°.
QString triadName(const QString& name);

// The chord's degree in the key, from the key's own tonic: ♭III, vii°, ♯iv°; none when either has no
// pitch class.
std::optional<QString> romanNumeral(const QString& name, const std::optional<QString>& key);

// The numeral in words: ♭VII → flat seven, vii° → diminished seven, ii → minor two.
QString spokenDegree(const QString& numeral);

}  // namespace kiv
