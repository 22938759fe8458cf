#pragma once

#include <QString>
#include <QStringList>

namespace kiv {

struct Recording;

// What the chord bar says, on screen and to accessibility.
namespace ChordBarTexts {

// The chord's name in sharps, its spoken degree in the clip's key, and the bars it spans when the clip
// has a tempo: "A♯, flat seven, bars 3 to 4". The index must be one of the clip's chords.
QString chordAccessibilityLabel(const Recording& clip, int index);
// The summary row's overflow item: "Also: F♯, G" as its tip, "and 2 more: F♯, G" as its label.
QString overflowTip(const QStringList& rest);
QString overflowAccessibilityLabel(const QStringList& rest);

}  // namespace ChordBarTexts

}  // namespace kiv
