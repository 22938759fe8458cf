/*
 * Gives one message in two forms: a QString to present, and a C string for handlers of
 * std::exception.
 */
#include "audio/audio_didnt_start_error.h"

namespace kiv {

QString AudioDidntStartError::description() {
    return "Your Mac's sound didn't respond. Try again, and if it keeps happening, restart your Mac.";
}

const char* AudioDidntStartError::what() const noexcept {
    return "Your Mac's sound didn't respond. Try again, and if it keeps happening, restart your Mac.";
}

}  // namespace kiv
