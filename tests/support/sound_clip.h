#pragma once

#include "library/recording.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace kiv::test {

// Writes a real CAF master (32-bit float stereo) of `seconds` at `rate` for the clip, sample i of both
// channels being `sample(i)`; a quiet sine by default.
void writeSoundMaster(const Recording& clip, double seconds, double rate = 48000,
                      const std::function<float(std::int64_t)>& sample = {});

}  // namespace kiv::test
