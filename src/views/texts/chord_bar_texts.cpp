/*
 * Builds the chord bar's spoken and tooltip strings by collecting parts in a list and joining them
 * with commas, with chord names passed through sharpSpelling first.
 */
#include "views/texts/chord_bar_texts.h"

#include "analysis/chord_naming.h"
#include "analysis/note_names.h"
#include "library/beat_grid.h"
#include "library/recording.h"

namespace kiv::ChordBarTexts {
namespace {

QString sharpNames(const QStringList& names) {
    QStringList sharp;
    sharp.reserve(names.size());
    for (const QString& name : names) sharp.append(sharpSpelling(name));
    return sharp.join(QStringLiteral(", "));
}

}  // namespace

QString chordAccessibilityLabel(const Recording& clip, int index) {
    const ChordSpan& chord = clip.chords.at(static_cast<std::size_t>(index));
    QStringList parts{sharpSpelling(chord.name)};
    // A chord without a numeral in the clip's key is looked up as an empty string, and an empty
    // degree adds no part, so no stray comma appears.
    const QString degree = spokenDegree(romanNumeral(chord.name, clip.key).value_or(QString()));
    if (!degree.isEmpty()) parts.append(degree);
    if (const auto bars = barRange(clip, chord.start, chord.end)) {
        // Bars 3 and 3 read "bar 3", 3 and 4 read "bars 3 to 4".
        if (bars->first == bars->second) parts.append(QStringLiteral("bar %1").arg(bars->first));
        else parts.append(QStringLiteral("bars %1 to %2").arg(bars->first).arg(bars->second));
    }
    return parts.join(QStringLiteral(", "));
}

QString overflowTip(const QStringList& rest) { return QStringLiteral("Also: ") + sharpNames(rest); }

QString overflowAccessibilityLabel(const QStringList& rest) {
    return QStringLiteral("and %1 more: ").arg(rest.size()) + sharpNames(rest);
}

}  // namespace kiv::ChordBarTexts
