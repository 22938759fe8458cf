#pragma once

#include "support/build_paths.h"

#include <QProcess>

namespace kiv::bench {

// Starts another program playing a 440 Hz tone (the tests' tone player, KIV_TONE_PLAYER of the
// benchmark's target); true once it plays. It plays until `tone` closes its input or goes.
inline bool startBenchTone(QProcess& tone) {
    tone.start(kiv::test::buildPath(KIV_TONE_PLAYER), {"Bench Player", "org.kiv.bench", "440", "0.25"});
    return tone.waitForStarted(15000) && tone.waitForReadyRead(15000);
}

}  // namespace kiv::bench
