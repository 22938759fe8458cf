#pragma once

#include "audio/audio_access.h"
#include "audio/capture_target.h"

#include <QFuture>

namespace kiv {

class PulseConnection;

// Whether this program can hear what the computer plays, found by experiment: it plays a faint
// 1 kHz tone of its own and listens for it through the capture path a take uses. Granted when the
// tone comes back; unknown when the server answers but the tone does not; denied when no sound
// server can be reached. Never throws; leaves nothing playing or capturing.
//
// Blocks for up to listenSeconds + waitSeconds (about 1 s when all is well): call it off the main
// thread, or use probeAudioAccessAsync.
AudioAccess probeAudioAccess(double listenSeconds, double waitSeconds);
AudioAccess probeAudioAccess(double listenSeconds, double waitSeconds, PulseConnection& connection);
QFuture<AudioAccess> probeAudioAccessAsync(double listenSeconds, double waitSeconds);

// Whether anything plays into the target now. Not on the main thread.
bool isTargetPlaying(const CaptureTarget& target);
bool isTargetPlaying(const CaptureTarget& target, PulseConnection& connection);

// Sends the user to the desktop's sound settings; nothing when there are none.
void openAudioCaptureSettings();

}  // namespace kiv
