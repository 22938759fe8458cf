// The numbers of our JSON: read as std::from_chars reads them, written as std::to_chars writes them.
// The input is a number's text; its first bytes are also a double to write and a decimal to round.
#include "fuzz_support.h"
#include "library/json/decimal_double.h"
#include "library/json/json_error.h"
#include "library/json/json_reader.h"
#include "library/json/shortest_double.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Compares the bits, not the values: 0.0 and -0.0 count as different, so a reader that loses the
// sign of "-0" is caught.
bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The double std::from_chars reads from the text, after the whitespace JSON allows before a value.
double standardDouble(const QByteArray& text) {
    const char* from = text.constData();
    const char* end = from + text.size();
    while (from < end && (*from == ' ' || *from == '\n' || *from == '\r' || *from == '\t')) ++from;
    double value = 0;
    // Callers come here only after the reader has accepted the whole text, so a number that
    // std::from_chars refuses, such as one out of range, is a disagreement and aborts.
    if (std::from_chars(from, end, value).ec != std::errc()) std::abort();
    return value;
}

void checkRead(const QByteArray& text) {
    try {
        kiv::JsonReader reader(text);
        const double value = reader.readDouble();
        reader.expectEnd();
        if (!sameDouble(value, standardDouble(text))) std::abort();
    } catch (const kiv::JsonError&) {
    }
    try {
        kiv::JsonReader reader(text);
        const std::int64_t value = reader.readInteger();
        reader.expectEnd();
        // Compared by value, since an integer has no negative zero: "-0" gives -0.0 here, which
        // equals 0. Beyond 2^53 the cast rounds to the nearest double, as std::from_chars does
        // with the same digits.
        if (static_cast<double>(value) != standardDouble(text)) std::abort();
    } catch (const kiv::JsonError&) {
    }
}

void checkWrite(double value) {
    if (!std::isfinite(value)) return;
    char ours[32];
    // The longest shortest form takes 24 characters, as in -2.2250738585072014e-308, so 32 leave
    // room to spare.
    char standard[32];
    const char* oursEnd = kiv::writeShortestDouble(ours, value);
    const auto result = std::to_chars(standard, standard + sizeof standard, value);
    if (std::string_view(ours, oursEnd) != std::string_view(standard, result.ptr)) std::abort();
}

void checkNearest(std::uint64_t significand, int exponent, bool negative) {
    const auto value = kiv::nearestDouble(significand, exponent, negative);
    // No value means that the function declined the decimal, which is allowed; only a value it
    // does give must match.
    if (!value) return;
    const std::string text = (negative ? "-" : "") + std::to_string(significand) + "e" + std::to_string(exponent);
    double expected = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), expected);
    if (result.ec != std::errc() || !sameDouble(*value, expected)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkRead(kiv::fuzz::bytesOf(data, size));
    // Eight bytes serve both as the double and as the significand, and two more hold the exponent.
    if (size >= 10) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        checkWrite(value);
        std::uint64_t significand = 0;
        std::memcpy(&significand, data, sizeof significand);
        std::int16_t exponent = 0;
        std::memcpy(&exponent, data + 8, sizeof exponent);
        // The remainder keeps the exponent between -399 and 399, which still reaches past both
        // ends of the double range.
        checkNearest(significand, exponent % 400, (data[9] & 0x80) != 0);
    }
    return 0;
}
