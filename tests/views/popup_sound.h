#pragma once

#include "support/sound_server.h"
#include "support/tone_player.h"

#include <QProcess>
#include <QString>

#include <cstdint>

namespace kiv::test {

// The popup tests' own sound server, made before anything connects to one; PULSE_SERVER points at it.
SoundServer& popupSound();

// Another program playing a tone into the popup tests' server, apart from this process.
struct ApartTone : TonePlayer {
    ApartTone(const QString& name, const QString& id, double frequency)
        : TonePlayer(popupSound(), name, id, frequency, 0.25, Start::apart) {}
};

}  // namespace kiv::test
