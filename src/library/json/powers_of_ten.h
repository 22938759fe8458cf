#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace kiv::PowersOfTen {

// 10^e for e in [minExponent, maxExponent] as 128 bits with the top bit set, truncated:
// floor(10^e * 2^(127 - floor(log2 10^e))). Exact for 0 <= e <= 55. Shared by the shortest
// formatting of doubles and the exact reading of decimals, both of which need 10^e to 128 bits.
struct Significand {
    std::uint64_t high;
    std::uint64_t low;
};

inline constexpr int minExponent = -342;
inline constexpr int maxExponent = 324;

namespace detail {

// Just enough of an unsigned big number to build the table at compile time: 32-bit words, lowest first.
struct BigNumber {
    static constexpr int wordCount = 48;
    std::array<std::uint32_t, wordCount> words{};

    constexpr int bitLength() const {
        for (int i = wordCount - 1; i >= 0; --i)
            if (words[i] != 0) return i * 32 + (32 - std::countl_zero(words[i]));
        return 0;
    }
    constexpr void multiplyBy10() {
        std::uint64_t carry = 0;
        for (auto& word : words) {
            const std::uint64_t product = std::uint64_t{word} * 10 + carry;
            word = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }
    constexpr void divideBy10() {
        std::uint64_t remainder = 0;
        for (int i = wordCount - 1; i >= 0; --i) {
            const std::uint64_t current = (remainder << 32) | words[i];
            words[i] = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
        }
    }
    constexpr bool bit(int index) const {
        return index >= 0 && index < wordCount * 32 && ((words[index / 32] >> (index % 32)) & 1) != 0;
    }
    // The 128 bits below and including the highest set bit, shifted so that bit is bit 127.
    constexpr Significand top128() const {
        const int length = bitLength();
        Significand result{0, 0};
        for (int i = 0; i < 128; ++i) {
            const bool set = bit(length - 1 - i);
            if (i < 64) result.high |= std::uint64_t{set} << (63 - i);
            else result.low |= std::uint64_t{set} << (127 - i);
        }
        return result;
    }
};

constexpr std::array<Significand, maxExponent - minExponent + 1> makeTable() {
    std::array<Significand, maxExponent - minExponent + 1> table{};
    BigNumber power;
    power.words[0] = 1;
    for (int e = 0; e <= maxExponent; ++e) {
        table[e - minExponent] = power.top128();
        power.multiplyBy10();
    }
    // floor(2^1470 / 10^m): its top bits are those of 10^-m.
    BigNumber quotient;
    quotient.words[1470 / 32] = 1u << (1470 % 32);
    for (int m = 1; m <= -minExponent; ++m) {
        quotient.divideBy10();
        table[-m - minExponent] = quotient.top128();
    }
    return table;
}

inline constexpr auto table = makeTable();

}  // namespace detail

inline Significand of(int exponent) { return detail::table[exponent - minExponent]; }

// floor(e * log2(10)) for |e| <= 1233.
constexpr int floorLog2Pow10(int e) { return (e * 1741647) >> 19; }

}  // namespace kiv::PowersOfTen
