/*
 * Builds indented JSON text step by step in out_. Each value first passes through beforeValue,
 * which adds the comma and line break its place calls for. hasValues_ holds a flag per open
 * container, telling whether something is already in it, and its depth sets the indentation. The
 * caller must pair each begin with its end and follow each member with one value.
 */
#include "library/json_writer.h"

#include "library/json_error.h"

#include <charconv>
#include <cmath>

namespace kiv {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

}  // namespace

void JsonWriter::newline() {
    out_ += '\n';
    // The end methods pop their flag before calling this, so a closing bracket lines up with the
    // line that opened it.
    out_.append(hasValues_.size() * 2, ' ');
}

void JsonWriter::beforeValue() {
    // member has already placed the comma and line break, so its value stays on the same line, and
    // the flag is used up here.
    if (afterMember_) {
        afterMember_ = false;
        return;
    }
    if (hasValues_.empty()) return;
    if (hasValues_.back()) out_ += ',';
    hasValues_.back() = true;
    newline();
}

void JsonWriter::member(std::string_view name) {
    beforeValue();
    out_ += '"';
    // The name is copied without escaping, so it must hold no quote, backslash or control
    // character.
    out_.append(name);
    out_ += "\": ";
    afterMember_ = true;
}

void JsonWriter::beginObject() {
    beforeValue();
    out_ += '{';
    hasValues_.push_back(false);
}

void JsonWriter::endObject() {
    // Read before the pop. An empty object gets no line break and stays "{}".
    const bool any = hasValues_.back();
    hasValues_.pop_back();
    if (any) newline();
    out_ += '}';
}

void JsonWriter::beginArray() {
    beforeValue();
    out_ += '[';
    hasValues_.push_back(false);
}

void JsonWriter::endArray() {
    const bool any = hasValues_.back();
    hasValues_.pop_back();
    if (any) newline();
    out_ += ']';
}

void JsonWriter::string(const QString& text) {
    beforeValue();
    out_ += '"';
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += static_cast<char>(c);
        } else if (c == '\n') {
            out_ += std::string_view("\\n");
        } else if (c == '\t') {
            out_ += "\\t";
        } else if (c == '\r') {
            out_ += "\\r";
        } else if (c < 0x20) {
            const char escaped[] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xF]};
            out_.append(escaped, sizeof escaped);
        } else if (c < 0x80) {
            out_ += static_cast<char>(c);
        } else {
            // A valid pair joins into one code point and uses up both units: D83D DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
            else if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;  // a lone surrogate has no UTF-8 form
            char bytes[4];
            int length = 0;
            if (c < 0x800) {
                bytes[length++] = static_cast<char>(0xC0 | (c >> 6));
            } else if (c < 0x10000) {
                bytes[length++] = static_cast<char>(0xE0 | (c >> 12));
                bytes[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            } else {
                bytes[length++] = static_cast<char>(0xF0 | (c >> 18));
                bytes[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                bytes[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            }
            // The last byte is the same for each length: 0xE9 gives C3 from the first branch, then
            // A9 here.
            bytes[length++] = static_cast<char>(0x80 | (c & 0x3F));
            out_.append(bytes, length);
        }
    }
    out_ += '"';
}

void JsonWriter::number(double value) {
    // Tested before beforeValue, so a refused number adds nothing to the text.
    if (!std::isfinite(value)) throw JsonError(QStringLiteral("a number that is not finite cannot be written"));
    beforeValue();
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr - buffer);
}

void JsonWriter::number(float value) {
    if (!std::isfinite(value)) throw JsonError(QStringLiteral("a number that is not finite cannot be written"));
    beforeValue();
    char buffer[32];
    // The float overload gives the shortest digits for a float: 0.1f is written as 0.1, not
    // 0.10000000149011612.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr - buffer);
}

void JsonWriter::integer(std::int64_t value) {
    beforeValue();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr - buffer);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out_ += std::string_view(value ? "true" : "false");
}

void JsonWriter::integers(std::span<const int> values) {
    // Called once for the whole array; the numbers add their own commas and leave hasValues_
    // alone, as in [60, 64, 67].
    beforeValue();
    out_ += '[';
    char buffer[16];
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out_ += ", ";
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, values[i]);
        out_.append(buffer, result.ptr - buffer);
    }
    out_ += ']';
}

void JsonWriter::raw(std::string_view json) {
    beforeValue();
    out_.append(json);
}

}  // namespace kiv
