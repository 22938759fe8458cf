#pragma once

namespace kiv {

// The process-wide copy of the normalise-volume setting, so that the clip player, the waveform bars and
// the export cache's key read it without the model. Written only by the model on the main thread.
bool normalizeEnabled();
void setNormalizeEnabled(bool on);

}  // namespace kiv
