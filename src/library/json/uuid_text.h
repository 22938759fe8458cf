#pragma once

#include <QUuid>

#include <array>
#include <optional>
#include <string_view>

namespace kiv {

// The id as written, upper case with its quotes: "6F1C4A52-0A8E-4B57-9B1D-2C3D4E5F6A7B".
std::array<char, 38> quotedUuid(const QUuid& id);
// The standard text form (unquoted) in either letter case; braces and other forms give none.
std::optional<QUuid> parseUuid(std::string_view text);

}  // namespace kiv
