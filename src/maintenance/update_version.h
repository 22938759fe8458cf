#pragma once

#include <QStringView>

namespace kiv::UpdateVersion {

// Compares two versions the way update feeds order them: each version is cut into runs of digits,
// runs of other characters and single periods (white space only separates), compared run by run:
// numbers by value, other runs by their text. Where the kinds differ, a number is newer than a period
// or a word, and a period newer than a word ("1.0" > "1.0b1", "1.0.1" > "1.0"). When one version has
// more runs, it is newer unless its first extra run is a word ("1.0.1" > "1.0", "1.0b" < "1.0").
// The result is below, at or above zero as `a` is older than, as new as or newer than `b`.
int compare(QStringView a, QStringView b);

}  // namespace kiv::UpdateVersion
