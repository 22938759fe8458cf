#pragma once

#include "library/recording.h"

#include <QString>

#include <optional>

namespace kiv {

// Makes a pending crop final: the master and the peaks file are cut to the crop and the record
// forgets the full take. Nothing when there is nothing to do or a step failed (logged); the caller
// then keeps the record as it was and tries again next time. Every step can be interrupted: the next
// call picks up where the last one stopped.
std::optional<Recording> finalizeCrop(const Recording& clip);

// Copies the seconds [start, end) of an audio file into a new file of the same settings.
void copyAudioRegion(const QString& source, const QString& destination, double start, double end);

}  // namespace kiv
