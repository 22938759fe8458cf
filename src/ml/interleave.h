#pragma once

#include <cstdint>

namespace kiv::ml {

// Eight runs of count four-byte values written as count rows of eight (row i holds value i of each run,
// run by run), the bits moved as they are. False, writing nothing, on a CPU without AVX2.
bool interleaveEight(const std::uint32_t* const* runs, std::int64_t count, std::uint32_t* out);

}  // namespace kiv::ml
