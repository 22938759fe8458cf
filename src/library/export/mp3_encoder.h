#pragma once

#include "platform/files/lame_library.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv {

// Writes an MP3 file from blocks of float stereo frames through LAME: an ID3v2.4 tag with title, tempo
// and key, 320 kbps constant-bit-rate joint-stereo frames, and LAME's information frame written back
// over the first frame, which LAME reserves for it. One encoder per export, used by one thread.
class MP3Encoder final {
public:
    // Creates (or empties) the file at `path`. Throws CaptureError (step "MP3 encoder") for LAME's
    // failures and PlatformError for the file's. `lame` null means the library could not be loaded.
    MP3Encoder(const QString& path, const QString& title, std::optional<std::int64_t> bpm,
               std::optional<QString> keyText, double sampleRate, const LameLibrary* lame = LameLibrary::shared());
    ~MP3Encoder() = default;
    MP3Encoder(const MP3Encoder&) = delete;
    MP3Encoder& operator=(const MP3Encoder&) = delete;

    // Samples at full scale ±1; the same array may be passed for both channels.
    void encode(const float* left, const float* right, std::int64_t frames);
    void finish();

    std::size_t bufferSize() const { return buffer_.size(); }

private:
    void writeTag(const QString& title, const QString& tempo, const QString& keyText);
    void append(const unsigned char* bytes, std::int64_t count);

    // Closes LAME's context also when the constructor fails part-way.
    struct Context {
        LameLibrary::Context gfp = nullptr;
        int (*close)(LameLibrary::Context) = nullptr;
        Context() = default;
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;
        ~Context() {
            if (gfp) close(gfp);
        }
    };

    LameLibrary lame_;
    Context context_;
    LameLibrary::Context gfp_ = nullptr;
    QFile output_;
    std::uint64_t audioStart_ = 0;
    std::vector<unsigned char> buffer_;
};

}  // namespace kiv
