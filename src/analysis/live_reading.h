#pragma once

#include "analysis/live_key_frames.h"
#include "analysis/live_tempo.h"
#include "analysis/live_tempo_frames.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kiv {

class LiveAudio;

namespace ml {
class BundledModel;
}

// One once-a-second reading of a running take: the tempo and, from 6 s of sound on, the key, both of
// the buffer's recent samples (at most 30 s, however long the take has run).
struct LiveReading {
    LiveTempo::Reading tempo;
    std::optional<std::optional<QString>> key;  // none: too little sound to read a key yet
    std::int64_t analysedFrames = 0;            // samples both readings worked on

    // Blocks for the length of both analyses; run it off the main thread. Works over the whole window
    // each time; a take's readings go through its LiveReader.
    static LiveReading of(const LiveAudio& live, double soundSeconds);
};

// The readings of one take, one after another, keeping the key's and the tempo's frames from one
// reading to the next.
// A buffer other than the last reading's (a new take's) starts them over.
class LiveReader final {
public:
    // As LiveReading::of, without working out again what the last reading already had.
    LiveReading read(const std::shared_ptr<const LiveAudio>& live, double soundSeconds);
    LiveReading read(const std::shared_ptr<const LiveAudio>& live, double soundSeconds, ml::BundledModel& model);

    LiveKeyFrames::Work keyWork() const;
    LiveTempoFrames::Work tempoWork() const;

private:
    mutable std::mutex lock_;
    LiveKeyFrames key_;                // guarded by lock_
    LiveTempoFrames tempo_;            // guarded by lock_
    std::weak_ptr<const LiveAudio> source_;  // guarded by lock_: the buffer key_ and tempo_ follow
};

}  // namespace kiv
