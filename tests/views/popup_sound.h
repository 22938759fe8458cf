#pragma once

#include "support/sound_server.h"

#include <QProcess>
#include <QString>

#include <cstdint>

namespace kiv::test {

// The popup tests' own sound server, made before anything connects to one; PULSE_SERVER points at it.
SoundServer& popupSound();

// Another program playing a tone into the popup tests' server, as a process of its own.
class TonePlayer final {
public:
    TonePlayer(const QString& name, const QString& id, double frequency);
    ~TonePlayer();
    bool started() const { return sinkInput_ != UINT32_MAX; }

private:
    QProcess process_;
    std::uint32_t sinkInput_ = UINT32_MAX;
};

}  // namespace kiv::test
