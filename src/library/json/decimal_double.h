#pragma once

#include <cstdint>
#include <optional>

namespace kiv {

// The double nearest to ±significand × 10^exponent (ties to even, as std::from_chars reads it), when
// it can be told for certain from 128 bits of the power of ten; none in the rare cases that need more
// (the caller then reads the text the slow way) and for results out of the normal range.
std::optional<double> nearestDouble(std::uint64_t significand, int exponent, bool negative);

}  // namespace kiv
