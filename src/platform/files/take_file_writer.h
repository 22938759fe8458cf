#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kiv {

// The take file: CAF, 32-bit float little-endian, stereo interleaved. The header is brought up to
// date after every write, so a take cut short by a crash or a kill still opens with every frame up
// to the last completed write.
class TakeFileWriter {
public:
    struct Written {
        std::int64_t frames = 0;       // frames that reached the file
        std::optional<QString> error;  // the failure's description when not all of them did
    };

    virtual ~TakeFileWriter() = default;

    // Writes `frames` interleaved stereo frames.
    virtual Written write(const float* interleaved, std::int64_t frames) = 0;
    // Finishes the file; later writes fail.
    virtual void close() = 0;

    // Creates (or replaces) the file at `path`. Throws PlatformError when it cannot be created.
    static std::unique_ptr<TakeFileWriter> create(const QString& path, double sampleRate);
};

}  // namespace kiv
