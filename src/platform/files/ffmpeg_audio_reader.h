#pragma once

#include "platform/files/audio_file_reader.h"

#include <QString>

#include <memory>

namespace kiv {

// Opens any audio file FFmpeg can decode (M4A, AAC, ALAC, Opus, ...) as interleaved 32-bit float
// frames at the file's own sample rate and channel count. `format().frames` is the container's
// stated length, which can be an estimate: read until fewer frames come back. Throws CaptureError.
std::unique_ptr<AudioFileReader> openAudioFileWithFFmpeg(const QString& path);

// libsndfile first (exact lengths), FFmpeg for every other format. Throws CaptureError from the
// FFmpeg attempt when neither can open the file.
std::unique_ptr<AudioFileReader> openDecodableAudioFile(const QString& path);

}  // namespace kiv
