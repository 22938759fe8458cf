#pragma once

#include <cstdint>

namespace kiv {

struct Recording;

struct KeptFrames {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const KeptFrames&) const = default;
};

// Where the clip's kept region lies in a master file of `frameCount` frames. While a crop is pending
// the master still holds the whole take, so the region is placed through the crop's start.
KeptFrames keptFrames(const Recording& clip, std::int64_t frameCount);

}  // namespace kiv
