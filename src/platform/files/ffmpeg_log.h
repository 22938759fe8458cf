#pragma once

namespace kiv {

// Sends FFmpeg's own messages to the application's log instead of the terminal: warnings and errors
// as warnings, everything chattier (the AAC encoder's statistics line on every M4A export) dropped.
// Called before any FFmpeg use; only the first call does something.
void routeFfmpegMessagesToLog();

}  // namespace kiv
