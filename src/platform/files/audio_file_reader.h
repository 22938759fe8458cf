#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <span>

namespace kiv {

struct AudioFileFormat {
    double sampleRate = 0;
    std::int64_t channels = 0;
    std::int64_t frames = 0;  // the file's length
    bool operator==(const AudioFileFormat&) const = default;
};

// Reads an audio file front to back as interleaved 32-bit float frames, whatever its own sample
// format. The analyses read through this interface so tests can hand in a reader that fails.
class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;

    virtual const AudioFileFormat& format() const = 0;

    // Moves the read position to `frame`. Throws CaptureError.
    virtual void seek(std::int64_t frame) = 0;

    // Reads up to `frames` frames into `out` (room for frames × channels samples). Returns the frames
    // read, fewer only at the end of the file. Throws CaptureError on a read error.
    virtual std::int64_t read(std::span<float> out, std::int64_t frames) = 0;
};

// Opens a file with libsndfile (WAV, AIFF, CAF, FLAC, Ogg, MP3). Throws CaptureError "sf_open".
std::unique_ptr<AudioFileReader> openAudioFile(const QString& path);

}  // namespace kiv
