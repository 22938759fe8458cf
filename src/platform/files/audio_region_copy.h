#pragma once

#include <QString>

#include <cstdint>

namespace kiv {

// Copies frames [first, last) of an audio file into a new file of the same type, rate, channel
// count and sample format, through one reused buffer of `chunkFrames` frames. Reads fewer frames
// when the source ends early. Throws CaptureError ("sf_open", "sf_readf_float", "sf_writef_float",
// or "crop buffer" when the buffer cannot be had); a partial destination is the caller's to remove.
void copyAudioFrames(const QString& source, const QString& destination, std::int64_t first, std::int64_t last,
                     std::int64_t chunkFrames);

}  // namespace kiv
