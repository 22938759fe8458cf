#include "analysis/live_tempo.h"

#include <cstdlib>

namespace kiv {

namespace {

constexpr double minimumSoundSeconds = 4;
constexpr std::int64_t tolerance = 1;
constexpr std::int64_t readingsToShow = 3;
constexpr std::int64_t readingsToChange = 5;

}  // namespace

void LiveTempo::update(const Reading& reading) {
    if (reading.soundSeconds < minimumSoundSeconds || !reading.bpm) {
        run.reset();
        return;
    }
    const std::int64_t b = *reading.bpm;
    if (bpm && std::llabs(b - *bpm) <= tolerance) {
        run.reset();
        return;
    }
    // The run's value follows the latest reading, so a slow drift still counts as agreeing.
    const std::int64_t count = run && std::llabs(run->value - b) <= tolerance ? run->count + 1 : 1;
    run = Run{b, count};
    if (count >= (bpm ? readingsToChange : readingsToShow)) {
        bpm = b;
        run.reset();
    }
}

}  // namespace kiv
