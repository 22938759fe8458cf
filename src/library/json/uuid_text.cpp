/*
 * Converts QUuid to and from the quoted and plain text forms used in JSON. Both directions work in
 * fixed sizes: 32 hex digits and 4 hyphens, plus 2 quotes when writing.
 */
#include "library/json/uuid_text.h"

#include <algorithm>
#include <iterator>

namespace kiv {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr char upperHex[] = "0123456789ABCDEF";

}  // namespace

std::array<char, 38> quotedUuid(const QUuid& id) {
    std::array<unsigned char, 16> bytes{};
    // The high byte goes first, so data1 0x6F1C4A52 becomes 6F 1C 4A 52 on any byte order.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(id.data1 >> (24 - 8 * i));
    for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<unsigned char>(id.data2 >> (8 - 8 * i));
    for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<unsigned char>(id.data3 >> (8 - 8 * i));
    std::copy(std::begin(id.data4), std::end(id.data4), bytes.begin() + 8);
    std::array<char, 38> text{};
    std::size_t at = 0;
    text[at++] = '"';
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        const unsigned char byte = bytes[i];
        text[at++] = upperHex[byte >> 4];
        text[at++] = upperHex[byte & 0xF];
    }
    text[at] = '"';
    return text;
}

std::optional<QUuid> parseUuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Checked here because QUuid::fromString also takes braces; it leaves plain ASCII for the
        // Latin-1 view.
        if (hyphen ? text[i] != '-' : !isHex(text[i])) return std::nullopt;
    }
    return QUuid::fromString(QLatin1String(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace kiv
