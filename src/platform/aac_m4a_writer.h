#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kiv {

// Writes a stereo AAC file in an MPEG-4 (.m4a) container with FFmpeg's own AAC encoder, in bit-exact
// mode so the file carries no encoder tag. The only metadata is the iTunes tempo item, when given.
class AacM4aWriter final {
public:
    // Throws PlatformError (domain "ffmpeg") when the encoder or the file cannot be set up.
    AacM4aWriter(const QString& path, int sampleRate, std::int64_t bitRate, std::optional<std::int64_t> tempo);
    ~AacM4aWriter();
    AacM4aWriter(const AacM4aWriter&) = delete;
    AacM4aWriter& operator=(const AacM4aWriter&) = delete;

    // Throws PlatformError on an encoder or file error.
    void write(const float* left, const float* right, std::int64_t frames);
    // Drains the encoder and finishes the container.
    void close();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace kiv
