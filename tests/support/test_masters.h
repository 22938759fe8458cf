#pragma once

#include "library/recording.h"

#include <QString>

#include <cstdint>

namespace kiv::test {

// The Recordings folder of the test's data home; created on first use.
QString recordingsFolder();

// Writes a float CAF master of a 440 Hz sine at half scale (channel 1 at 660 Hz) into the Recordings
// folder and returns a clip that keeps all of it.
Recording makeSineClip(const QString& masterName, double seconds, int sampleRate = 48'000, int channels = 2);

// Writes a master of white noise at half scale, which no encoder can squeeze below its bit rate.
Recording makeNoiseClip(const QString& masterName, double seconds);

// Writes a master of constant samples (every sample `value`), for exact checks of gain and fades.
Recording makeConstantClip(const QString& masterName, std::int64_t frames, float value, int sampleRate = 48'000);

}  // namespace kiv::test
