#pragma once

#include <cstdint>

namespace kiv {

// Division rounding towards minus or plus infinity, for frame grids that may start before sample 0.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

}  // namespace kiv
