/*
 * Reads JSON step by step from a block of UTF-8 bytes, without building a tree. The caller asks
 * for the value it expects, and the reader moves at_ past it or throws a JsonError with the byte
 * position. Open containers are kept on stack_, where each entry holds the bracket that closes it.
 * Strings come back as views into the input where possible, otherwise into the shared scratch_
 * buffer. Numbers have a quick path for common forms and a strict general path, which starts again
 * from the same place when the quick one gives up.
 */
#include "library/json/json_reader.h"

#include "library/json/decimal_double.h"
#include "library/json/json_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kiv {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::uint64_t loadEight(const char* p) {
    std::uint64_t bytes = 0;
    // Copied with memcpy because p may have any alignment.
    std::memcpy(&bytes, p, 8);
    return bytes;
}

// Whether the eight bytes at `p` are all ASCII digits, tested at once (little-endian loads).
bool areEightDigits(const char* p) {
    // A digit has the high half 3, and still has it after 6 is added: '9' is 0x39 and becomes
    // 0x3F, while ':' is 0x3A and becomes 0x40. The two halves joined give 0x33 for each digit.
    const std::uint64_t bytes = loadEight(p);
    return ((bytes & 0xF0F0F0F0F0F0F0F0) | (((bytes + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
           0x3333333333333333;
}

// The value of eight ASCII digits, combined pairwise in one register.
std::uint64_t eightDigits(const char* p) {
    // Needs eight digits, as areEightDigits tells; another byte could borrow from its neighbour.
    std::uint64_t value = loadEight(p) - 0x3030303030303030;
    // For "12345678" this leaves the pairs 12, 34, 56 and 78 in every second byte. The two
    // products then add up 12 * 1000000 + 56 * 100 and 34 * 10000 + 78 in their upper halves,
    // giving 12345678.
    value = value * 10 + (value >> 8);
    return (((value & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
            (((value >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
           32;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = s + text.size();
    while (s < end) {
        const unsigned char c = *s;
        if (c < 0x80) {
            ++s;
            continue;
        }
        int length = 0;
        char32_t min = 0;
        char32_t value = 0;
        if ((c & 0xE0) == 0xC0) length = 2, min = 0x80, value = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) length = 3, min = 0x800, value = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) length = 4, min = 0x10000, value = c & 0x07;
        else return false;
        // Checked before the continuation bytes are read, so a sequence cut short at the end is
        // refused.
        if (end - s < length) return false;
        for (int i = 1; i < length; ++i) {
            if ((s[i] & 0xC0) != 0x80) return false;
            value = (value << 6) | (s[i] & 0x3F);
        }
        // min is the smallest value that needs this length. The bytes C0 AF decode to 0x2F, below
        // 0x80, and are refused as overlong.
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        s += length;
    }
    return true;
}

// Takes a code point that is no surrogate, which appendEscapedCode ensures. U+00E9 becomes the
// bytes C3 A9.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

const QString& JsonStringPool::text(std::string_view utf8) {
    auto found = texts_.find(utf8);
    // The key is copied on a miss, since the view may point into a buffer that changes later. A
    // repeated text is converted to QString only once.
    if (found == texts_.end())
        found = texts_.emplace(std::string(utf8), QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))).first;
    return found->second;
}

// Keeps pointers into the text and no copy, so the text must outlive the reader and the views it
// hands out.
JsonReader::JsonReader(QByteArrayView text)
    : begin_(text.data()), at_(text.data()), end_(text.data() + text.size()) {}

void JsonReader::fail(const QString& what) const {
    throw JsonError(QStringLiteral("%1 at byte %2").arg(what).arg(at_ - begin_));
}

void JsonReader::failAtEnd() const { fail(QStringLiteral("unexpected end of text")); }

void JsonReader::failExpecting(char c) const { fail(QStringLiteral("expected '%1'").arg(QLatin1Char(c))); }

void JsonReader::failOutside() const { fail(QStringLiteral("not inside this kind of container")); }

void JsonReader::skipLiteral(std::string_view literal) {
    // The length is capped at the bytes left, so "nul" at the end of the text fails the comparison
    // instead of reading past it.
    if (std::string_view(at_, std::min<std::size_t>(literal.size(), end_ - at_)) != literal)
        fail(QStringLiteral("unexpected character"));
    at_ += literal.size();
}

void JsonReader::beginArray() {
    expect('[');
    stack_.push_back({']', false});
}

// Leaves the same state as beginArray, but with no '[' read, so reading can start in the middle of
// an array. The offset is only held within the text; the caller must know that it falls between
// elements.
void JsonReader::resumeArray(qsizetype offset) {
    at_ = begin_ + std::clamp<qsizetype>(offset, 0, end_ - begin_);
    stack_.push_back({']', false});
}

void JsonReader::beginObject() {
    expect('{');
    stack_.push_back({'}', false});
}

// Must be called with at_ on the opening quote. The result points into the input or into scratch_,
// and in the second case the next string with an escape overwrites it; a caller that keeps the
// text has to copy it.
std::string_view JsonReader::scanString() {
    ++at_;  // the opening quote
    const char* start = at_;
    bool ascii = true;
    while (at_ < end_) {
        const auto c = static_cast<unsigned char>(*at_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ascii &= c < 0x80;
        ++at_;
    }
    if (at_ == end_) fail(QStringLiteral("unterminated string"));
    if (*at_ == '"') {
        const std::string_view text(start, at_ - start);
        // Plain ASCII is valid UTF-8 already, so the second pass is made only when a high byte was
        // seen.
        if (!ascii && !isValidUtf8(text)) fail(QStringLiteral("text that is not UTF-8"));
        ++at_;
        return text;
    }
    // Escapes or a control character: unescape into the scratch buffer.
    scratch_.assign(start, at_);
    if (!ascii && !isValidUtf8(scratch_)) fail(QStringLiteral("text that is not UTF-8"));
    for (;;) {
        if (at_ == end_) fail(QStringLiteral("unterminated string"));
        const auto c = static_cast<unsigned char>(*at_);
        if (c == '"') {
            ++at_;
            return scratch_;
        }
        if (c < 0x20) fail(QStringLiteral("control character in a string"));
        if (c != '\\') {
            const char* run = at_;
            while (at_ < end_ && *at_ != '"' && *at_ != '\\' && static_cast<unsigned char>(*at_) >= 0x20) ++at_;
            const std::string_view piece(run, at_ - run);
            // Each run can be checked alone because it ends only at a quote, a backslash, a
            // control character or the end of the text. These are single ASCII bytes, so no valid
            // sequence is split between two runs.
            if (!isValidUtf8(piece)) fail(QStringLiteral("text that is not UTF-8"));
            scratch_ += piece;
            continue;
        }
        ++at_;
        if (at_ == end_) fail(QStringLiteral("unterminated string"));
        const char e = *at_++;
        switch (e) {
        case '"': scratch_ += '"'; break;
        case '\\': scratch_ += '\\'; break;
        case '/': scratch_ += '/'; break;
        case 'b': scratch_ += '\b'; break;
        case 'f': scratch_ += '\f'; break;
        case 'n': scratch_ += '\n'; break;
        case 'r': scratch_ += '\r'; break;
        case 't': scratch_ += '\t'; break;
        case 'u': appendEscapedCode(); break;
        default: fail(QStringLiteral("unknown escape"));
        }
    }
}

char16_t JsonReader::readHex4() {
    // Checked once for all four digits, so the loop needs no test for the end.
    if (end_ - at_ < 4) fail(QStringLiteral("short \\u escape"));
    char16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *at_++;
        value <<= 4;
        if (isDigit(c)) value |= c - '0';
        else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
        else fail(QStringLiteral("bad \\u escape"));
    }
    return value;
}

void JsonReader::appendEscapedCode() {
    const char16_t first = readHex4();
    if (first >= 0xDC00 && first <= 0xDFFF) fail(QStringLiteral("lone low surrogate"));
    if (first < 0xD800 || first > 0xDBFF) {
        appendUtf8(scratch_, first);
        return;
    }
    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') fail(QStringLiteral("lone high surrogate"));
    at_ += 2;
    const char16_t second = readHex4();
    if (second < 0xDC00 || second > 0xDFFF) fail(QStringLiteral("lone high surrogate"));
    appendUtf8(scratch_, 0x10000 + ((char32_t(first) - 0xD800) << 10) + (char32_t(second) - 0xDC00));
}

std::string_view JsonReader::scanNumber(bool& integral) {
    skipWhitespace();
    const char* start = at_;
    const char* p = at_;
    if (p < end_ && *p == '-') ++p;
    // A leading zero stands alone: in "012" the number ends after "0", and the rest is left for
    // the next read to refuse.
    if (p < end_ && *p == '0') ++p;
    else if (p < end_ && *p >= '1' && *p <= '9') while (p < end_ && isDigit(*p)) ++p;
    else fail(QStringLiteral("expected a number"));
    integral = true;
    if (p < end_ && *p == '.') {
        integral = false;
        ++p;
        if (p == end_ || !isDigit(*p)) fail(QStringLiteral("bad number"));
        while (p < end_ && isDigit(*p)) ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p < end_ && (*p == '+' || *p == '-')) ++p;
        if (p == end_ || !isDigit(*p)) fail(QStringLiteral("bad number"));
        while (p < end_ && isDigit(*p)) ++p;
    }
    // at_ moves only once the form is accepted, so an error reports where the number starts.
    at_ = p;
    return {start, static_cast<std::size_t>(p - start)};
}

bool JsonReader::readNull() {
    // Takes nothing of the value when it is not null, so the caller can go on to read it.
    if (peek() != 'n') return false;
    skipLiteral("null");
    return true;
}

bool JsonReader::readBool() {
    const char c = peek();
    if (c == 't') return skipLiteral("true"), true;
    if (c == 'f') return skipLiteral("false"), false;
    fail(QStringLiteral("expected true or false"));
}

std::string_view JsonReader::readStringView() {
    if (peek() != '"') fail(QStringLiteral("expected text"));
    return scanString();
}

QString JsonReader::readString() {
    // Copied into a QString at once, so the result does not depend on scratch_.
    const std::string_view text = readStringView();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

double JsonReader::readDouble() {
    if (peek() == '"') fail(QStringLiteral("expected a number"));
    // The common case: up to 19 digits with a point and no exponent, read in the same pass that
    // checks the form. Anything else, or a value that needs more than 128 bits to round, is read by
    // the general path below; both give the nearest double.
    {
        const char* p = at_;
        const bool negative = *p == '-';
        p += negative ? 1 : 0;
        // May wrap when there are very many digits, but such a value is dropped below: 19 digits
        // stay under 2^64, and longer numbers are not plain.
        std::uint64_t significand = 0;
        const char* digits = p;
        while (p < end_ && isDigit(*p)) significand = significand * 10 + static_cast<unsigned>(*p++ - '0');
        const char* point = p;
        int places = 0;
        if (p < end_ && *p == '.') {
            ++p;
            const char* fraction = p;
            while (end_ - p >= 8 && areEightDigits(p)) {
                significand = significand * 100000000 + eightDigits(p);
                p += 8;
            }
            while (p < end_ && isDigit(*p)) significand = significand * 10 + static_cast<unsigned>(*p++ - '0');
            places = static_cast<int>(p - fraction);
        }
        const auto digitCount = (point - digits) + places;
        // Repeats the grammar of scanNumber for this short form: a digit before the point, no
        // extra leading zero, and a digit after the point. "12.75" gives significand 1275 with 2
        // places, so 1275 × 10^-2; "1e5" and "01" go to the general path.
        const bool plain = point > digits && (point - digits == 1 || *digits != '0') &&
                           (point == p || places > 0) && digitCount <= 19 &&
                           (p == end_ || (*p != 'e' && *p != 'E' && !isDigit(*p) && *p != '.'));
        if (plain) {
            // at_ has not moved yet, so when there is no certain answer the general path reads the
            // same number again.
            if (const auto value = nearestDouble(significand, -places, negative)) {
                at_ = p;
                return *value;
            }
        }
    }
    bool integral = false;
    const std::string_view text = scanNumber(integral);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // scanNumber has already checked the form, so what fails here is the size, as with 1e999.
    if (error != std::errc() || end != text.data() + text.size()) fail(QStringLiteral("number out of range"));
    return value;
}

std::int64_t JsonReader::readInteger() {
    if (peek() == '"') fail(QStringLiteral("expected a whole number"));
    const char* start = at_;
    // The common case: a few digits without fraction or exponent.
    {
        const char* p = at_;
        const bool negative = p < end_ && *p == '-';
        p += negative;
        const char* digits = p;
        // Stops at 18 digits, which cannot overflow 64 bits. With a 19th digit the number does not
        // end here, and from_chars below reads it with a range check.
        std::int64_t value = 0;
        while (p < end_ && p - digits < 18 && isDigit(*p)) value = value * 10 + (*p++ - '0');
        const bool leadingZero = p - digits > 1 && *digits == '0';
        const bool ends = p == end_ || (!isDigit(*p) && *p != '.' && *p != 'e' && *p != 'E');
        if (p > digits && ends && !leadingZero) {
            at_ = p;
            return negative ? -value : value;
        }
    }
    bool integral = false;
    const std::string_view text = scanNumber(integral);
    if (integral) {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) fail(QStringLiteral("whole number out of range"));
        return value;
    }
    // scanNumber has moved past the number, so go back and read it again as a double.
    at_ = start;
    const double value = readDouble();
    // 1.2e2 is a whole number too; 120.5 is not.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0) || std::trunc(value) != value)
        fail(QStringLiteral("expected a whole number"));
    // The range was tested as a double, with 2^63 itself left out, because converting a value that
    // does not fit is undefined.
    return static_cast<std::int64_t>(value);
}

// Uses the same readers as the typed calls, so a malformed value fails even when nobody wants it.
// A number is checked for form only: 1e999 is passed over here but refused by readDouble.
void JsonReader::skipScalar() {
    const char c = peek();
    if (c == '"') {
        scanString();
    } else if (c == 't' || c == 'f') {
        readBool();
    } else if (c == 'n') {
        readNull();
    } else {
        bool integral = false;
        scanNumber(integral);
    }
}

void JsonReader::skipValue() {
    // Open containers are tracked on stack_ and not by recursion, so deep nesting does not use up
    // the call stack. The value is finished when the stack is back to this height.
    const std::size_t base = stack_.size();
    std::string_view name;
    for (;;) {
        const char c = peek();
        if (c == '[') {
            beginArray();
            if (nextElement()) continue;
        } else if (c == '{') {
            beginObject();
            if (nextMember(name)) continue;
        } else {
            skipScalar();
        }
        // A value is complete: go on with its container's next value, closing finished containers.
        for (;;) {
            // Relies on nextElement and nextMember taking a closed container off stack_ when they
            // return false. For [1,[]] the inner array is empty and closes at once, the outer one
            // then has no more elements, and the height is back at base.
            if (stack_.size() == base) return;
            const bool more = stack_.back().close == ']' ? nextElement() : nextMember(name);
            if (more) break;
        }
    }
}

void JsonReader::expectEnd() {
    // Blanks may follow the value; anything else means that the text holds more than one.
    skipWhitespace();
    if (at_ != end_) fail(QStringLiteral("text after the end"));
}

}  // namespace kiv
