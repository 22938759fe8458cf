#pragma once

#include <QString>

#include <optional>

namespace kiv {

// Keys are stored as a tonic, a space and "major" or "minor": E♭ major, F♯ minor.

// The key's name: tonic from the major or minor tonic table at the pitch class (taken mod 12).
QString keyName(int pitchClass, bool minor);

// Short form in sharps: A minor → Am, E♭ major → D♯; text without a space is only re-spelled.
QString shortKeyName(const QString& key);

// Whether notes in this key are spelled with flats (true), sharps (false), or neither (none: C major,
// A minor, and text that is no key).
std::optional<bool> keyUsesFlats(const std::optional<QString>& key);

// The tonic of the key's relative major: its pitch class and the index 0...6 of its letter.
struct MajorTonic {
    int pitchClass = 0;
    int letterIndex = 0;
    bool operator==(const MajorTonic&) const = default;
};
std::optional<MajorTonic> relativeMajorTonic(const QString& key);

// The help text offered with a clip's alternative key.
QString keyAlternativeHint(const QString& key, const QString& alternative);

// The text before the first space, and whether the key names a minor mode.
QString keyTonic(const QString& key);
bool isMinorKey(const QString& key);

}  // namespace kiv
