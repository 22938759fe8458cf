#pragma once

#include "library/recording.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace kiv::test {

// Sample value of the test clips: a ramp that names its frame, exact in 32-bit float, negated on the
// right channel, so that every rendered sample says which file frame it came from.
inline float rampSample(std::int64_t frame, int channel) {
    const float value = static_cast<float>(frame + 1) / 131072.0f;
    return channel == 0 ? value : -value;
}

using SampleFunction = std::function<float(std::int64_t frame, int channel)>;

// Writes a 32-bit float WAV file.
void writeClipFile(const QString& path, double rate, int channels, std::int64_t frames,
                   const SampleFunction& sample = rampSample);

// A clip record for a master file of `frames` frames in `folder`, kept region [inF, outF).
Recording clipRecord(const QString& masterFile, std::int64_t frames, double rate, double inF = 0, double outF = 1);

}  // namespace kiv::test
