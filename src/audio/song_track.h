#pragma once

#include <functional>
#include <vector>

namespace kiv {

// The demo song as the mixer mixes it into a take: interleaved stereo at the take's rate, and the
// seconds of song the player has rendered so far (callable from any thread).
struct SongTrack {
    std::vector<float> samples;
    double sampleRate = 0;
    std::function<double()> phase;
};

}  // namespace kiv
