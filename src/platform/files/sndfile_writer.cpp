/*
 * Interleaves separate left and right float blocks and lets libsndfile convert them to integer PCM
 * on disk. The open file and a reused scratch buffer live in a hidden handle, which closes the
 * file if the owner never did. An explicit close is the only way to learn of errors at the end.
 */
#include "platform/files/sndfile_writer.h"

#include "diagnostics/platform_error.h"

#include <sndfile.h>

#include <vector>

namespace kiv {

namespace {

const QString domain = QStringLiteral("sndfile");

PlatformError sndfileError(SNDFILE* file) {
    return PlatformError(domain, sf_error(file), QString::fromUtf8(sf_strerror(file)));
}

}  // namespace

struct SndfileWriter::Handle {
    SNDFILE* file = nullptr;
    std::vector<float> interleaved;
    ~Handle() {
        if (file) sf_close(file);
    }
};

SndfileWriter::SndfileWriter(const QString& path, Container container, int sampleRate, int bitDepth)
    : handle_(std::make_unique<Handle>()) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    // Any depth other than 24 is written as 16 bits.
    info.format = (container == Container::wav ? SF_FORMAT_WAV : SF_FORMAT_AIFF) |
        (bitDepth == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16) |
        (container == Container::wav ? SF_ENDIAN_LITTLE : SF_ENDIAN_BIG);
    handle_->file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!handle_->file) throw sndfileError(nullptr);
    sf_command(handle_->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SndfileWriter::~SndfileWriter() = default;

// Left {1, 2} and right {3, 4} become 1, 3, 2, 4; the buffer keeps its capacity between calls.
void SndfileWriter::write(const float* left, const float* right, std::int64_t frames) {
    if (frames <= 0) return;
    auto& samples = handle_->interleaved;
    samples.resize(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        samples[static_cast<std::size_t>(2 * i)] = left[i];
        samples[static_cast<std::size_t>(2 * i + 1)] = right[i];
    }
    if (sf_writef_float(handle_->file, samples.data(), frames) != frames) throw sndfileError(handle_->file);
}

void SndfileWriter::close() {
    SNDFILE* file = handle_->file;
    // The handle gives up the file first, so neither a second close() nor the destructor closes it
    // again, even after a throw.
    handle_->file = nullptr;
    if (!file) return;
    sf_write_sync(file);
    // The error and its text must be taken before sf_close(), which frees the object they are read
    // from.
    const int error = sf_error(file);
    const QString message = QString::fromUtf8(sf_strerror(file));
    const int closed = sf_close(file);
    if (error != SF_ERR_NO_ERROR) throw PlatformError(domain, error, message);
    if (closed != 0) throw PlatformError(domain, closed, QString::fromUtf8(sf_error_number(closed)));
}

}  // namespace kiv
