#pragma once

#include "analysis/live_tempo.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kiv {

class LiveAudio;

// One once-a-second reading of a running take: the tempo and, from 6 s of sound on, the key, both of
// the buffer's recent samples (at most 30 s, however long the take has run).
struct LiveReading {
    LiveTempo::Reading tempo;
    std::optional<std::optional<QString>> key;  // none: too little sound to read a key yet
    std::int64_t analysedFrames = 0;            // samples both readings worked on

    // Blocks for the length of both analyses; run it off the main thread.
    static LiveReading of(const LiveAudio& live, double soundSeconds);
};

}  // namespace kiv
