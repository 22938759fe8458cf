#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kiv {

// The number of a default title "Clip N" (the whole title, case-sensitive, N in decimal); none for
// any other title and for a number too large for a signed 64-bit integer.
std::optional<std::int64_t> defaultTitleNumber(const QString& title);

// number + 1, kept within the 64-bit range.
inline std::int64_t nextAfter(std::int64_t number) {
    return number < INT64_MAX ? number + 1 : number;
}

// Titles that older versions gave new takes: "Recording 9:41 PM" (with a space or a narrow no-break
// space before the upper-case AM/PM) or "Clip 10:02am".
bool isOldDefaultTitle(const QString& title);

}  // namespace kiv
