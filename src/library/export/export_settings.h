#pragma once

#include "library/export/export_quality.h"

#include <atomic>

namespace kiv {

// Process-wide export settings, written by the application model when it starts and whenever the user
// changes them; read when a render key is made (and, for normalisation, by the player and waveform).
inline std::atomic<bool> sharedNormalizeOn{false};
inline std::atomic<ExportQuality> sharedExportQuality{ExportQuality::standard};

}  // namespace kiv
