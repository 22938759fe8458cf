/*
 * Holds back key changes until the same new reading has come several times in a row; a missing
 * reading, too little sound or a return to the shown key clears the count.
 */
#include "analysis/live_key.h"

namespace kiv {

namespace {

constexpr double minimumSoundSeconds = 6;
constexpr std::int64_t readingsToShow = 3;
constexpr std::int64_t readingsToChange = 5;

}  // namespace

void LiveKey::update(const std::optional<QString>& reading, double soundSeconds) {
    if (soundSeconds < minimumSoundSeconds || !reading || reading == key) {
        run.reset();
        return;
    }
    const std::int64_t count = run && run->value == *reading ? run->count + 1 : 1;
    run = Run{*reading, count};
    if (count >= (key ? readingsToChange : readingsToShow)) {
        key = *reading;
        run.reset();
    }
}

}  // namespace kiv
