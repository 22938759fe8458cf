#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kiv {

// Writes a stereo AAC file in an MPEG-4 (.m4a) container with FFmpeg's own AAC encoder, in bit-exact
// mode so the file carries no encoder tag. The only metadata is the iTunes tempo item, when given.
//
// FFmpeg's encoder runs on one core, and on quiet or tonal material its rate control retries every
// frame: a 20 s tone takes most of a second. So the audio is cut into stretches of
// a fixed length that are encoded side by side, each by its own encoder that first hears a few frames
// of what comes before (so its psychoacoustic model and bit reservoir have settled) and a little of what
// comes after (so its window choice at the end sees the real signal). Only the packets of the stretch's
// own frames are kept; they are muxed in order into one stream. The stretch length is fixed, so a given
// input always gives the same file whatever the machine's core count.
class AacM4aWriter final {
public:
    // Throws PlatformError (domain "ffmpeg") when the encoder or the file cannot be set up.
    AacM4aWriter(const QString& path, int sampleRate, std::int64_t bitRate, std::optional<std::int64_t> tempo);
    ~AacM4aWriter();
    AacM4aWriter(const AacM4aWriter&) = delete;
    AacM4aWriter& operator=(const AacM4aWriter&) = delete;

    // Throws PlatformError on an encoder or file error.
    void write(const float* left, const float* right, std::int64_t frames);
    // Drains the encoders and finishes the container.
    void close();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace kiv
