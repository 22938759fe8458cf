#pragma once

namespace kiv {

// The process-wide normalise-volume setting, the one copy that the clip player, the waveform bars and
// the export cache's key read, so that playback and export never disagree. Written only by the model
// on the main thread.
bool normalizeEnabled();
void setNormalizeEnabled(bool on);

}  // namespace kiv
