#pragma once

#include "library/wave_axis.h"

#include <QUuid>

#include <cstdint>
#include <map>
#include <vector>

namespace kiv {

struct Recording;

// Placeholder seeds of clips that have no peaks, by clip identifier. In memory only, main thread only.
std::map<QUuid, std::int64_t>& mockSeeds();

// Gives the new clip the source clip's seed, or removes the new clip's seed when the source has none.
void inheritMockSeed(const QUuid& newClip, const QUuid& sourceClip);

// A made-up but stable bar shape, one level 0...1 per bar of the axis. Main thread only.
std::vector<double> mockWaveform(const Recording& clip, const WaveAxis& axis);

}  // namespace kiv
