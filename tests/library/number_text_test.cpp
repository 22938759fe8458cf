// Numbers written and read by the library's JSON code against the standard library's exact forms.
#include "library/json/decimal_double.h"
#include "library/json/json_reader.h"
#include "library/json/json_writer.h"
#include "library/json/shortest_double.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kiv {
namespace {

// to_chars without a format gives the shortest text that reads back as the same double, and picks
// plain or exponent form by length. It writes no terminator, so the returned pointer marks the
// end.
std::string standardText(double value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string ourText(double value) {
    char text[64];
    return std::string(text, writeShortestDouble(text, value));
}

// The bit layout is the sign in bit 63, the exponent in bits 52 to 62 and the fraction below, so
// tests can pick each part on its own.
double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

TEST(ShortestDouble, EdgeValuesAsTheStandardLibraryWritesThem) {
    // Covers signed zero, whole numbers around 2^53, where doubles stop holding every integer, the
    // step from subnormal to normal near 2.2250738585072014e-308, and both ends of the range.
    const double cases[] = {
        0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 1.5, 100, 1e6, 123456, 1234567, 1e15, 1e16, 1e17, 1e21, 1e22, 1e23,
        9007199254740991.0, 9007199254740992.0, 18014398509481992.0, 1.8446744073709552e19, 5e-324, 1e-323,
        2.2250738585072009e-308, 2.2250738585072014e-308, std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(), 1e-5, 1e-4, 0.001,
        123.45, 0.0123456789, 0.9765432109, 60.0 + 123.0 / 100, 512.0 / 22050.0, 86 * 512.0 / 22050.0,
        1.0 / 3, 2.0 / 3, 1e100, 1e-100, 1e300, 1e-300, 4.35, 0.3, 2.5e-8, 1234567890123.0, 0.000123,
    };
    for (const double value : cases) {
        EXPECT_EQ(ourText(value), standardText(value)) << value;
        EXPECT_EQ(ourText(-value), standardText(-value)) << value;
    }
}

TEST(ShortestDouble, PowersOfTenAndTheirNeighbours) {
    // From -323 to 308 the powers are finite and above zero; 1e-324 would round to zero.
    for (int e = -323; e <= 308; ++e) {
        const double power = std::pow(10.0, e);
        // At e = 308 the second neighbour is the value itself, since nextafter() stops at its
        // target, so infinity is never reached.
        for (const double value : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e308)})
            EXPECT_EQ(ourText(value), standardText(value)) << e;
    }
}

TEST(ShortestDouble, EveryExponentWithRandomFractions) {
    std::mt19937_64 random(20240501);
    int mismatches = 0;
    // Exponent field 2047 is left out because it encodes infinity and NaN; field 0 brings in zero
    // and the subnormals.
    for (std::uint64_t exponent = 0; exponent < 2047; ++exponent) {
        // Fraction 0 is a power of two, where the gap to the double below is usually half the gap
        // above, a special case when looking for the shortest digits. The other two sit at the
        // ends of the fraction's range.
        for (const std::uint64_t fraction : {std::uint64_t{0}, std::uint64_t{1}, (std::uint64_t{1} << 52) - 1}) {
            const double value = fromBits(exponent << 52 | fraction);
            mismatches += ourText(value) != standardText(value);
        }
        for (int i = 0; i < 100; ++i) {
            const double value = fromBits(exponent << 52 | (random() & ((std::uint64_t{1} << 52) - 1)));
            if (ourText(value) != standardText(value)) {
                ADD_FAILURE() << standardText(value) << " written as " << ourText(value);
                // Stops a broken writer from flooding the log. The test has already failed through
                // ADD_FAILURE, so returning early hides nothing.
                if (++mismatches > 10) return;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ShortestDouble, WholeNumbersAndShortDecimals) {
    for (int i = 0; i < 20000; ++i) {
        // Products such as i * 0.1 pick up rounding errors, for example 0.30000000000000004 for i
        // = 3, so short and 17-digit texts both occur.
        for (const double value : {double(i), i / 100.0, i / 1000.0, i * 512.0 / 22050.0, i * 1e15, i * 0.1}) {
            if (ourText(value) != standardText(value)) {
                ADD_FAILURE() << standardText(value) << " written as " << ourText(value);
                return;
            }
        }
    }
}

// Spells the number out, such as -123e-5, and lets from_chars round it to the nearest double. A
// result out of range gives nullopt.
std::optional<double> standardValue(std::uint64_t significand, int exponent, bool negative) {
    // Appended, not prepended: GCC 12 at -O3 reports a false overlap (-Wrestrict) inside
    // operator+(const char*, std::string&&).
    std::string text = negative ? "-" : "";
    text += std::to_string(significand);
    text += 'e';
    text += std::to_string(exponent);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

// nearestDouble() may decline with nullopt, but a value that it does return has to match the
// standard library to the last bit.
TEST(NearestDouble, AgreesWithTheStandardLibraryOrDeclines) {
    std::mt19937_64 random(7);
    int declined = 0;
    for (int i = 0; i < 200000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 19);
        std::uint64_t limit = 1;
        // At most 10^19, which still fits in 64 unsigned bits.
        for (int d = 0; d < digits; ++d) limit *= 10;
        const std::uint64_t significand = random() % limit;
        // Odd rounds use exponents from -40 to 19, as everyday numbers have; even rounds use -350
        // to 349, which reaches past both ends of the double range.
        const int exponent = i % 2 ? static_cast<int>(random() % 60) - 40 : static_cast<int>(random() % 700) - 350;
        const bool negative = random() % 2;
        const std::optional<double> ours = nearestDouble(significand, exponent, negative);
        if (!ours) {
            ++declined;
            continue;
        }
        const std::optional<double> expected = standardValue(significand, exponent, negative);
        ASSERT_TRUE(expected) << significand << "e" << exponent;
        // Compared as bits because 0.0 == -0.0 is true, and a lost minus sign on zero would go
        // unnoticed.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*ours), std::bit_cast<std::uint64_t>(*expected))
            << significand << "e" << exponent;
    }
    // Only results out of the normal range and near-halfway products are left to the slow path.
    EXPECT_LT(declined, 40000);
}

TEST(NearestDouble, HalfwayPointsBetweenDoubles) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        // Midway between a double and the next: the decimal needs many digits; ties go to even.
        const double low = fromBits((random() & 0x3FFFFFFFFFFFFFFF) | 0x3000000000000000);
        char text[64];
        // Sixteen places after the point make 17 significant digits, enough to identify any
        // double.
        char* end = std::to_chars(text, text + sizeof text, low, std::chars_format::scientific, 16).ptr;
        const std::string form(text, static_cast<std::size_t>(end - text));
        const auto e = form.find('e');
        std::string digits = form.substr(0, e);
        // Drops the point and treats the digits as a whole number: 1.5 becomes 15000000000000000
        // with exponent -16.
        int exponent = std::stoi(form.substr(e + 1)) - 16;
        digits.erase(1, 1);
        for (const char last : {'0', '5'}) {
            // An 18th digit lowers the exponent by one: for 1.5 the digit 5 gives
            // 150000000000000005 at exponent -17. Eighteen digits still fit in 64 bits.
            const std::uint64_t significand = std::stoull(digits + last);
            const std::optional<double> ours = nearestDouble(significand, exponent - 1, false);
            if (!ours) continue;
            const std::optional<double> expected = standardValue(significand, exponent - 1, false);
            ASSERT_TRUE(expected);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(*ours), std::bit_cast<std::uint64_t>(*expected)) << digits << last;
        }
    }
}

// The reader's quick path and its general one must read every number alike.
TEST(JsonNumbers, ReadAsTheStandardLibraryReadsThem) {
    // Includes texts with more digits than 64 bits can hold, subnormals, negative zero and a
    // 309-digit integer. 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to
    // the even one, 9007199254740992.
    const std::vector<std::string> texts = {
        "0", "-0", "0.0", "-0.0", "1", "12.5", "0.1", "0.30000000000000004", "123.456", "9007199254740993",
        "12.260136054421769", "0.023219954648526078", "1234567890123456789", "12345678901234567890",
        "0.00000000000000000000000001", "1e5", "1.5E-3", "2.5e+10", "1.7976931348623157e308", "5e-324",
        "17976931348623157" + std::string(292, '0'), "0.9999999999999999999", "4.9406564584124654e-324",
        "2.2250738585072011e-308", "-123.0000000000000001",
    };
    for (const std::string& text : texts) {
        const std::string json = "[" + text + "]";
        // QByteArrayView owns nothing, so the text sits in a named string that lives as long as
        // the reader.
        JsonReader reader(QByteArrayView(json.data(), static_cast<qsizetype>(json.size())));
        reader.beginArray();
        ASSERT_TRUE(reader.nextElement());
        const double ours = reader.readDouble();
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(expected)) << text;
        // Reading the number must have stopped exactly at its end, so that the closing bracket
        // comes next.
        EXPECT_FALSE(reader.nextElement());
    }
}

// JSON allows no leading zero before another digit, no plus sign in front, and no point or
// exponent without digits.
TEST(JsonNumbers, MalformedNumbersFailOnEitherPath) {
    for (const char* text : {"[01.5]", "[1.]", "[-]", "[.5]", "[1.5.3]", "[-01]", "[1e]", "[+1]", "[1.5e]"}) {
        const std::string json(text);
        JsonReader reader(QByteArrayView(json.data(), static_cast<qsizetype>(json.size())));
        // The fault may surface while the number is read or only at the next nextElement(), as can
        // happen after the 1.5 in [1.5.3], so the loop goes on to the end of the array.
        EXPECT_ANY_THROW({
            reader.beginArray();
            while (reader.nextElement()) reader.readDouble();
        }) << text;
    }
}

TEST(JsonNumbers, WrittenAndReadBack) {
    std::mt19937_64 random(3);
    JsonWriter writer;
    writer.beginArray();
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        // The mask clears the sign and the lowest exponent bit, so the exponent field is never all
        // ones. That keeps out infinity and NaN, which JSON numbers cannot express.
        const double value = i % 2 ? fromBits(random() & 0x7FEFFFFFFFFFFFFF) : (random() % 1000000) * 512.0 / 22050.0;
        values.push_back(value);
        writer.number(value);
    }
    writer.endArray();
    const QByteArray text = writer.takeBytes();
    JsonReader reader(text);
    reader.beginArray();
    for (const double value : values) {
        ASSERT_TRUE(reader.nextElement());
        ASSERT_EQ(std::bit_cast<std::uint64_t>(reader.readDouble()), std::bit_cast<std::uint64_t>(value));
    }
    EXPECT_FALSE(reader.nextElement());
}

}  // namespace
}  // namespace kiv
