/*
 * Gives recording tests their sound server and two waits of at most 30 seconds, which run the
 * event loop until the live levels or the clip list show that the take has got far enough.
 */
#include "take_fixture.h"

#include "app/live_levels.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace kiv::test {

TakeTest::TakeTest() {
    // A child process records on its parent's server.
    if (qgetenv("KIV_TAKE_CHILD_DATA").isEmpty()) suiteSound();
}

bool TakeTest::recordFor(AppModel& model, double seconds) {
    // Counts on twelve level reports a second: 1.5 seconds need 18, and a fraction is cut off.
    const auto enough = static_cast<qsizetype>(seconds * 12);
    return waitUntil([&] { return model.liveLevels()->values().size() >= enough; }, std::chrono::seconds(30));
}

bool TakeTest::stopAndWaitForClip(AppModel& model) {
    // Counted before the stop, so that a clip added quickly is still seen as new.
    const auto before = model.recordings().size();
    model.take().stopAndKeep();
    return waitUntil([&] { return !model.take().isRecording() && model.recordings().size() > before; }, std::chrono::seconds(30));
}

}  // namespace kiv::test
