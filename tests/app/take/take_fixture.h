#pragma once

#include "support/model_fixture.h"
#include "support/suite_sound.h"

namespace kiv::test {

// A model test that records: takes and the sound server.
class TakeTest : public ModelTest {
protected:
    TakeTest();
    // Runs the event loop until the take has heard `seconds` of level reports.
    bool recordFor(AppModel& model, double seconds);
    // Stops and keeps the take and waits until the new clip is in the library.
    bool stopAndWaitForClip(AppModel& model);
};

}  // namespace kiv::test
