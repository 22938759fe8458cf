#include "library/json/shortest_double.h"

#include "library/json/powers_of_ten.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kiv {
namespace {

using Uint128 = unsigned __int128;

struct Decimal {
    std::uint64_t digits;
    int exponent;
};

// floor(e * log10(2)) and floor(e * log10(3/4 * 2)) over the exponents of doubles.
constexpr int floorLog10Pow2(int e) { return (e * 1262611) >> 22; }
constexpr int floorLog10ThreeQuartersPow2(int e) { return (e * 1262611 - 524031) >> 22; }

// The high 64 bits of g * cp / 2^64 with the bits below folded into the lowest one ("round to odd").
std::uint64_t roundToOdd(std::uint64_t gHigh, std::uint64_t gLow, std::uint64_t cp) {
    const Uint128 x = Uint128{gLow} * cp;
    const Uint128 y = Uint128{gHigh} * cp + static_cast<std::uint64_t>(x >> 64);
    const auto y0 = static_cast<std::uint64_t>(y);
    const auto y1 = static_cast<std::uint64_t>(y >> 64);
    return y1 | (y0 > 1 ? 1 : 0);
}

// The shortest decimal in the interval of values that round to the double, the closest one of them
// when several are as short, the even one on a tie (Giulietti's Schubfach method).
Decimal shortestDecimal(std::uint64_t fraction, int biasedExponent) {
    std::uint64_t c = 0;
    int q = 0;
    if (biasedExponent != 0) {
        c = (std::uint64_t{1} << 52) | fraction;
        q = biasedExponent - 1075;
        // Whole numbers below 2^53 are their own shortest form.
        if (q <= 0 && q > -53 && (c & ((std::uint64_t{1} << -q) - 1)) == 0) return {c >> -q, 0};
    } else {
        c = fraction;
        q = -1074;
    }
    const bool even = (c & 1) == 0;
    const bool lowerCloser = fraction == 0 && biasedExponent > 1;
    const std::uint64_t cbl = 4 * c - 2 + (lowerCloser ? 1 : 0);
    const std::uint64_t cb = 4 * c;
    const std::uint64_t cbr = 4 * c + 2;
    const int k = lowerCloser ? floorLog10ThreeQuartersPow2(q) : floorLog10Pow2(q);
    const int h = q + PowersOfTen::floorLog2Pow10(-k) + 1;
    // The table is truncated; the method wants it rounded up.
    const PowersOfTen::Significand truncated = PowersOfTen::of(-k);
    const std::uint64_t gLow = truncated.low + 1;
    const std::uint64_t gHigh = truncated.high + (gLow == 0 ? 1 : 0);
    const std::uint64_t vbl = roundToOdd(gHigh, gLow, cbl << h);
    const std::uint64_t vb = roundToOdd(gHigh, gLow, cb << h);
    const std::uint64_t vbr = roundToOdd(gHigh, gLow, cbr << h);
    const std::uint64_t lower = vbl + (even ? 0 : 1);
    const std::uint64_t upper = vbr - (even ? 0 : 1);
    const std::uint64_t s = vb / 4;
    if (s >= 10) {
        const std::uint64_t sp = s / 10;
        const bool upInside = lower <= 40 * sp;
        const bool wpInside = 40 * sp + 40 <= upper;
        if (upInside != wpInside) return {sp + (wpInside ? 1 : 0), k + 1};
    }
    const bool uInside = lower <= 4 * s;
    const bool wInside = 4 * s + 4 <= upper;
    if (uInside != wInside) return {s + (wInside ? 1 : 0), k};
    const std::uint64_t mid = 4 * s + 2;
    const bool roundUp = vb > mid || (vb == mid && (s & 1) != 0);
    return {s + (roundUp ? 1 : 0), k};
}

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t powersOf10[] = {1,
                                        10,
                                        100,
                                        1000,
                                        10000,
                                        100000,
                                        1000000,
                                        10000000,
                                        100000000,
                                        1000000000,
                                        10000000000,
                                        100000000000,
                                        1000000000000,
                                        10000000000000,
                                        100000000000000,
                                        1000000000000000,
                                        10000000000000000,
                                        100000000000000000,
                                        1000000000000000000,
                                        10000000000000000000u};

// The number of decimal digits of a nonzero value: from its bit length, corrected by one comparison.
int digitCount(std::uint64_t value) {
    const int guess = (std::bit_width(value) * 1233) >> 12;  // floor(log10(2^bits)), at most one short
    return guess + 1 - (value < powersOf10[guess] ? 1 : 0);
}

// Four digits of a value below 10000.
void writeFour(char* out, std::uint32_t value) {
    std::memcpy(out, digitPairs + 2 * (value / 100), 2);
    std::memcpy(out + 2, digitPairs + 2 * (value % 100), 2);
}

// The `count` digits of `value` at `out`: eight at a time in 32-bit arithmetic from the end.
void writeDigits(char* out, std::uint64_t value, int count) {
    char* at = out + count;
    while (count >= 8) {
        const auto eight = static_cast<std::uint32_t>(value % 100000000);
        value /= 100000000;
        at -= 8;
        writeFour(at, eight / 10000);
        writeFour(at + 4, eight % 10000);
        count -= 8;
    }
    auto rest = static_cast<std::uint32_t>(value);
    while (count >= 2) {
        at -= 2;
        std::memcpy(at, digitPairs + 2 * (rest % 100), 2);
        rest /= 100;
        count -= 2;
    }
    if (count == 1) *--at = static_cast<char>('0' + rest);
}

// The digits of a whole number of up to 39 digits.
char* writeWhole(char* out, Uint128 value) {
    char reversed[40];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = reversed[--count];
    return out;
}

// `exact` is the value when it is a whole number of 2^53 or more: the plain form shows all its digits,
// as printf would, rather than the shortest digits padded with zeros.
char* writeDecimal(char* out, Decimal decimal, Uint128 exact) {
    while (decimal.digits % 10 == 0) {
        decimal.digits /= 10;
        ++decimal.exponent;
    }
    const int n = digitCount(decimal.digits);
    const int e = decimal.exponent;
    const int scientific = e + n - 1;  // the exponent of the e-form
    const int absScientific = scientific < 0 ? -scientific : scientific;
    const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (absScientific >= 100 ? 3 : 2);
    const int plainLength = e >= 0 ? n + e : (scientific >= 0 ? n + 1 : n + 1 - scientific);
    if (plainLength <= scientificLength) {
        if (e > 0 && exact != 0) return writeWhole(out, exact);
        if (e >= 0) {
            writeDigits(out, decimal.digits, n);
            std::memset(out + n, '0', static_cast<std::size_t>(e));
            return out + n + e;
        }
        if (scientific >= 0) {
            // The point falls among the digits: write them one place on and move the whole part back.
            writeDigits(out + 1, decimal.digits, n);
            const int whole = scientific + 1;
            for (int i = 0; i < whole; ++i) out[i] = out[i + 1];
            out[whole] = '.';
            return out + n + 1;
        }
        const int zeros = -scientific - 1;
        out[0] = '0';
        out[1] = '.';
        std::memset(out + 2, '0', static_cast<std::size_t>(zeros));
        writeDigits(out + 2 + zeros, decimal.digits, n);
        return out + 2 + zeros + n;
    }
    writeDigits(out + 1, decimal.digits, n);
    out[0] = out[1];
    char* at = out + 1;
    if (n > 1) {
        *at = '.';
        at += n;
    }
    *at++ = 'e';
    *at++ = scientific < 0 ? '-' : '+';
    if (absScientific >= 100) {
        *at++ = static_cast<char>('0' + absScientific / 100);
        std::memcpy(at, digitPairs + 2 * (absScientific % 100), 2);
    } else {
        std::memcpy(at, digitPairs + 2 * absScientific, 2);
    }
    return at + 2;
}

}  // namespace

char* writeShortestDouble(char* out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (bits >> 63) *out++ = '-';
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const auto biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
    if (fraction == 0 && biasedExponent == 0) {
        *out = '0';
        return out + 1;
    }
    const int q = biasedExponent - 1075;
    const Uint128 exact = q > 0 && q < 64 ? Uint128{(std::uint64_t{1} << 52) | fraction} << q : 0;
    return writeDecimal(out, shortestDecimal(fraction, biasedExponent), exact);
}

}  // namespace kiv
