/*
 * Turns a decimal significand and a power of ten into the nearest double without reading text.
 * nearestDouble settles zero and small operands with one floating-point operation and hands the
 * rest to fromPowerProduct, which works on integers and gives none when the rounding stays in
 * doubt.
 */
#include "library/json/decimal_double.h"

#include "library/json/powers_of_ten.h"

#include <array>
#include <bit>

namespace kiv {
namespace {

using Uint128 = unsigned __int128;

// Indexed by exponent. 10^22 is the last power a double holds exactly: 5^22 fits in 53 bits, 5^23
// does not.
constexpr std::array<double, 23> exactPowers{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Eisel and Lemire's method: the product with the truncated power of ten decides the rounding unless
// it lies too close to a halfway point.
std::optional<double> fromPowerProduct(std::uint64_t w, int q, bool negative) {
    if (q < PowersOfTen::minExponent || q > PowersOfTen::maxExponent) return std::nullopt;
    // Needs a nonzero w, which nearestDouble ensures; a shift by 64 would be undefined.
    const int lz = std::countl_zero(w);
    w <<= lz;
    const PowersOfTen::Significand power = PowersOfTen::of(q);
    std::uint64_t exponent = static_cast<std::uint64_t>(PowersOfTen::floorLog2Pow10(q) + 64 + 1023) - lz;
    Uint128 product = Uint128{w} * power.high;
    auto high = static_cast<std::uint64_t>(product >> 64);
    auto low = static_cast<std::uint64_t>(product);
    // The nine low bits are all ones and a carry is possible, so the cut-off part of the power
    // could change the rounding; its lower half is brought in.
    if ((high & 0x1FF) == 0x1FF && low + w < w) {
        const Uint128 more = Uint128{w} * power.low;
        const auto moreHigh = static_cast<std::uint64_t>(more >> 64);
        const auto moreLow = static_cast<std::uint64_t>(more);
        std::uint64_t mergedHigh = high;
        const std::uint64_t mergedLow = low + moreHigh;
        if (mergedLow < low) ++mergedHigh;
        if ((mergedHigh & 0x1FF) == 0x1FF && mergedLow + 1 == 0 && moreLow + w < w) return std::nullopt;
        high = mergedHigh;
        low = mergedLow;
    }
    const std::uint64_t top = high >> 63;
    // Keeps 54 bits: the 53 of the result and one that decides the rounding.
    std::uint64_t mantissa = high >> (top + 9);
    exponent -= 1 ^ top;
    if (low == 0 && (high & 0x1FF) == 0 && (mantissa & 3) == 1) return std::nullopt;
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >> 53 != 0) {
        mantissa >>= 1;
        ++exponent;
    }
    // Exponent 0 wraps round when 1 is taken off, so this one test refuses results both too small
    // and too large.
    if (exponent - 1 >= 0x7FF - 1) return std::nullopt;
    std::uint64_t bits = exponent << 52 | (mantissa & ((std::uint64_t{1} << 52) - 1));
    if (negative) bits |= std::uint64_t{1} << 63;
    return std::bit_cast<double>(bits);
}

}  // namespace

std::optional<double> nearestDouble(std::uint64_t significand, int exponent, bool negative) {
    if (significand == 0) return negative ? -0.0 : 0.0;
    // Both operands exact, so one correctly rounded operation gives the nearest double.
    if (significand <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
        // 12.5 arrives as 125 and -1 and is computed as 125 / 10; multiplying by 0.1 would bring
        // in an inexact operand.
        const auto w = static_cast<double>(significand);
        const double value = exponent < 0 ? w / exactPowers[-exponent] : w * exactPowers[exponent];
        return negative ? -value : value;
    }
    return fromPowerProduct(significand, exponent, negative);
}

}  // namespace kiv
