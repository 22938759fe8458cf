/*
 * Holds one message twice, as a QString and as a literal that what() returns without allocating;
 * change both together.
 */
#include "audio/playback_stalled_error.h"

namespace kiv {

QString PlaybackStalledError::description() {
    return QStringLiteral("Your Mac’s sound output stopped responding. Play the clip again, or pick your output again in Control Center.");
}

const char* PlaybackStalledError::what() const noexcept {
    return "Your Mac’s sound output stopped responding. Play the clip again, or pick your output again in Control Center.";
}

}  // namespace kiv
