#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace kiv {

// Writes a stereo integer PCM file (WAV little-endian or AIFF big-endian) through libsndfile from
// non-interleaved float blocks. Samples beyond full scale are clipped, never wrapped.
class SndfileWriter final {
public:
    enum class Container { wav, aiff };

    // Throws PlatformError (domain "sndfile") when the file cannot be created.
    SndfileWriter(const QString& path, Container container, int sampleRate, int bitDepth);
    ~SndfileWriter();
    SndfileWriter(const SndfileWriter&) = delete;
    SndfileWriter& operator=(const SndfileWriter&) = delete;

    // Throws PlatformError when the frames cannot all be written (a full disk, say).
    void write(const float* left, const float* right, std::int64_t frames);
    // Finishes the header; throws PlatformError when that fails. Later writes are not allowed.
    void close();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace kiv
