#pragma once

#include "model_fixture.h"
#include "support/sound_server.h"
#include "support/tone_player.h"

#include <QProcess>
#include <QString>

#include <cstdint>

namespace kiv::test {

// The suite's sound server: made by the first test that records, before anything connects to a
// server, and the one the application's shared connection talks to (PULSE_SERVER points at it).
SoundServer& suiteSound();

// Another program playing a tone into the suite's server, apart from this process (which plays its
// record cues).
struct ApartTone : TonePlayer {
    ApartTone(const QString& name, const QString& id, double frequency, double amplitude = 0.25)
        : TonePlayer(suiteSound(), name, id, frequency, amplitude, Start::apart) {}
};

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
