/*
 * Turns values into JSON text at the end of one growing buffer. Each value first calls
 * beforeValue(), which settles the comma and line break from the state of the open container, then
 * reserves its worst-case length once and writes through a raw pointer without further checks. A
 * reservation that does not fit goes to grow(), the one place here where a write can empty the
 * buffer into the sink or move it, so pointers must be taken after reserving.
 */
#include "library/json/json_writer.h"

#include "library/json/json_error.h"
#include "library/json/shortest_double.h"

#include <charconv>
#include <cmath>

namespace kiv {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";
// A line break and 95 spaces: newline() copies 16 bytes at a time, up to 15 past the longest indentation.
constexpr char lineBreakAndSpaces[] =
    "\n                                                                                               ";

void throwIfNotFinite(double value) {
    if (!std::isfinite(value)) throw JsonError(QStringLiteral("a number that is not finite cannot be written"));
}

}  // namespace

JsonWriter::JsonWriter(qsizetype expectedBytes) : buffer_(std::max<qsizetype>(expectedBytes, 64), Qt::Uninitialized) {}

// The 4096 spare bytes mean that a reservation of up to that size fails only once chunkBytes_ is
// passed, so grow() then flushes instead of enlarging the buffer.
JsonWriter::JsonWriter(Sink sink, qsizetype chunkBytes)
    : buffer_(std::max<qsizetype>(chunkBytes, 64) + 4096, Qt::Uninitialized),
      sink_(std::move(sink)),
      chunkBytes_(std::max<qsizetype>(chunkBytes, 64)) {}

// The open containers are not forgotten, so later writes go on at the same nesting depth.
QByteArray JsonWriter::takeBytes() {
    buffer_.truncate(size_);
    size_ = 0;
    return std::move(buffer_);
}

void JsonWriter::flush() {
    if (sink_ && size_ > 0) sink_(QByteArrayView(buffer_.data(), size_));
    size_ = 0;
}

// Flushing comes first because it resets size_, from which the needed size is computed. Doubling
// keeps repeated small appends from copying the text each time.
void JsonWriter::grow(std::size_t n) {
    if (sink_ && size_ >= chunkBytes_) flush();
    const qsizetype needed = size_ + static_cast<qsizetype>(n);
    if (needed > buffer_.size()) buffer_.resize(std::max(needed, buffer_.size() * 2));
}

const char* JsonWriter::lineBreak() {
    static_assert(sizeof lineBreakAndSpaces - 1 >= lineBreakLength + 15);
    return lineBreakAndSpaces;
}

// Taken from 41 open containers on, where the indentation outgrows the prepared spaces.
void JsonWriter::deepNewline(bool comma) {
    const std::size_t indent = hasValues_.size() * 2;
    reserve(indent + 2);
    char* out = end();
    if (comma) *out++ = ',';
    *out++ = '\n';
    std::memset(out, ' ', indent);
    size_ = out + indent - buffer_.data();
}

void JsonWriter::string(const QString& text) {
    beforeValue();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    // At most six bytes for one UTF-16 unit (\u001f), and the quotes.
    reserve(static_cast<std::size_t>(n) * 6 + 2);
    char* out = end();
    *out++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            *out++ = static_cast<char>(c);
        } else if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = static_cast<char>(c);
        } else if (c == '\n') {
            *out++ = '\\', *out++ = 'n';
        } else if (c == '\t') {
            *out++ = '\\', *out++ = 't';
        } else if (c == '\r') {
            *out++ = '\\', *out++ = 'r';
        } else if (c < 0x20) {
            const char escaped[] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xF]};
            std::memcpy(out, escaped, sizeof escaped);
            out += sizeof escaped;
        } else {
            // A valid pair uses up two units: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
            else if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;  // a lone surrogate has no UTF-8 form
            if (c < 0x800) {
                *out++ = static_cast<char>(0xC0 | (c >> 6));
            } else if (c < 0x10000) {
                *out++ = static_cast<char>(0xE0 | (c >> 12));
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            } else {
                *out++ = static_cast<char>(0xF0 | (c >> 18));
                *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            }
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *out++ = '"';
    size_ = out - buffer_.data();
}

// The check precedes beforeValue() so that a throw leaves no stray comma or line break.
void JsonWriter::number(double value) {
    throwIfNotFinite(value);
    beforeValue();
    reserve(32);
    size_ = writeShortestDouble(end(), value) - buffer_.data();
}

// Not widened to double, which would turn 0.1f into 0.10000000149011612.
void JsonWriter::number(float value) {
    throwIfNotFinite(value);
    beforeValue();
    reserve(32);
    size_ = std::to_chars(end(), end() + 32, value).ptr - buffer_.data();
}

void JsonWriter::integer(std::int64_t value) {
    beforeValue();
    reserve(24);
    size_ = std::to_chars(end(), end() + 24, value).ptr - buffer_.data();
}

void JsonWriter::integers(std::span<const int> values) {
    beforeValue();
    // "-2147483648, " is 13 bytes.
    reserve(values.size() * 13 + 2);
    char* out = end();
    *out++ = '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) *out++ = ',', *out++ = ' ';
        const int value = values[i];
        if (value >= 0 && value < 100) {
            // Note numbers: one or two digits.
            *out = static_cast<char>('0' + value / 10);
            // The tens digit is written regardless; for 7 the pointer stays put and '7' overwrites
            // the '0'.
            out += value >= 10 ? 1 : 0;
            *out++ = static_cast<char>('0' + value % 10);
        } else {
            out = std::to_chars(out, out + 11, value).ptr;
        }
    }
    *out++ = ']';
    size_ = out - buffer_.data();
}

}  // namespace kiv
