#pragma once

#include "support/sound_server.h"
#include "support/tone_player.h"

#include <QString>

namespace kiv::test {

// The test program's own sound server, with a microphone and its sinks kept awake: made at the first
// call, before anything connects to one (PULSE_SERVER then points at it), and stopped after the last test.
SoundServer& suiteSound();

// Another program playing a tone into the suite's server, apart from this process (which may play too).
struct ApartTone : TonePlayer {
    ApartTone(const QString& name, const QString& id, double frequency, double amplitude = 0.25, const QString& program = {})
        : TonePlayer(suiteSound(), name, id, frequency, amplitude, Start::apart, program) {}
};

}  // namespace kiv::test
