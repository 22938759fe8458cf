/*
 * Writes takes as stereo float CAF files through libsndfile. create opens the file and throws
 * PlatformError when it cannot; after that, write reports failures in its result instead of
 * throwing, and close ends the writer's use.
 */
#include "platform/take_file_writer.h"

#include "diagnostics/platform_error.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace kiv {
namespace {

const QString sndfileDomain = QStringLiteral("sndfile");

// A failed libsndfile call over a file usually failed in a system call; its errno says more.
QString describeFailure(SNDFILE* file, int savedErrno) {
    if (savedErrno != 0) return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QString::fromUtf8(sf_strerror(file));
}

// Owns the handle; null means closed, so an explicit close followed by the destructor closes the
// file once.
class SndfileTakeWriter final : public TakeFileWriter {
public:
    explicit SndfileTakeWriter(SNDFILE* file) : file_(file) {}
    ~SndfileTakeWriter() override { close(); }

    Written write(const float* interleaved, std::int64_t frames) override {
        if (!file_) return {0, QStringLiteral("The take file is closed.")};
        if (frames <= 0) return {};
        // Successful calls need not reset errno, so a stale value would otherwise be reported as
        // this write's failure.
        errno = 0;
        const sf_count_t done = sf_writef_float(file_, interleaved, frames);
        const int savedErrno = errno;
        // A short write reports both parts: 300 of 512 frames gives a count of 300 and an error. A
        // negative count becomes 0.
        Written written{std::max<sf_count_t>(done, 0), std::nullopt};
        if (done != frames) written.error = describeFailure(file_, savedErrno);
        // The header now names the frames that are on disk; a kill after this loses nothing.
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        return written;
    }

    void close() override {
        if (file_) sf_close(file_);
        file_ = nullptr;
    }

private:
    SNDFILE* file_;
};

}  // namespace

std::unique_ptr<TakeFileWriter> TakeFileWriter::create(const QString& path, double sampleRate) {
    SF_INFO info{};
    // libsndfile takes whole rates, so 47999.6 becomes 48000.
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    errno = 0;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file) {
        const int savedErrno = errno;
        if (savedErrno != 0)
            throw PlatformError(PlatformError::errnoDomain, savedErrno, QString::fromLocal8Bit(std::strerror(savedErrno)));
        // With no handle to ask, a null one yields libsndfile's error from the failed open.
        throw PlatformError(sndfileDomain, sf_error(nullptr), QString::fromUtf8(sf_strerror(nullptr)));
    }
    return std::make_unique<SndfileTakeWriter>(file);
}

}  // namespace kiv
