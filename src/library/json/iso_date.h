#pragma once

#include <QDateTime>

#include <array>
#include <optional>
#include <string_view>

namespace kiv {

// Internet date-time in UTC with whole seconds, with its quotes: "2024-05-01T14:03:07Z". Dates past
// the years 0000 to 9999 are held at the nearest end; an invalid one is written as 1970-01-01T00:00:00Z.
std::array<char, 22> quotedIsoDate(const QDateTime& date);
// Accepts that form (unquoted) and numeric offsets (+02:00); fractions of a second and other forms
// give none.
std::optional<QDateTime> parseIsoDate(std::string_view text);

}  // namespace kiv
