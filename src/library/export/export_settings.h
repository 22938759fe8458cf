#pragma once

#include "library/export/export_quality.h"

#include <atomic>

namespace kiv {

// The process-wide export quality, written by the application model when it starts and whenever the
// user changes it; read when a render key is made. The normalise setting, which playback reads too,
// is library/normalize_enabled.h.
inline std::atomic<ExportQuality> sharedExportQuality{ExportQuality::standard};

}  // namespace kiv
