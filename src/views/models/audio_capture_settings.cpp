/*
 * Passes QML's request to open the sound settings on.
 */
#include "views/models/audio_capture_settings.h"

#include "audio/capture_access_probe.h"

namespace kiv {

void AudioCaptureSettings::open() { openAudioCaptureSettings(); }

}  // namespace kiv
