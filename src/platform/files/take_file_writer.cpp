#include "platform/files/take_file_writer.h"

#include "diagnostics/platform_error.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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

// Where the size of the CAF data chunk sits: just before the audio, after the chunk's type and
// before its edit count. None when the file does not look like that, so the whole header is
// rewritten instead.
std::optional<off_t> dataSizeOffset(int fd) {
    const off_t audio = lseek(fd, 0, SEEK_CUR);
    if (audio < 16) return std::nullopt;
    std::array<char, 4> type{};
    if (pread(fd, type.data(), type.size(), audio - 16) != static_cast<ssize_t>(type.size())) return std::nullopt;
    if (std::memcmp(type.data(), "data", 4) != 0) return std::nullopt;
    return audio - 12;
}

class SndfileTakeWriter final : public TakeFileWriter {
public:
    SndfileTakeWriter(SNDFILE* file, int fd) : file_(file), fd_(fd), sizeOffset_(dataSizeOffset(fd)) {}
    ~SndfileTakeWriter() override { close(); }

    Written write(const float* interleaved, std::int64_t frames) override {
        if (!file_) return {0, QStringLiteral("The take file is closed.")};
        if (frames <= 0) return {};
        errno = 0;
        const sf_count_t done = sf_writef_float(file_, interleaved, frames);
        const int savedErrno = errno;
        Written written{std::max<sf_count_t>(done, 0), std::nullopt};
        if (done != frames) written.error = describeFailure(file_, savedErrno);
        framesOnDisk_ += written.frames;
        // The header now names the frames that are on disk; a kill after this loses nothing.
        updateDataSize();
        return written;
    }

    void close() override {
        if (file_) sf_close(file_);
        file_ = nullptr;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    // Only the data chunk's size changes while a take grows: eight bytes in place, not the whole
    // header. The full header (peaks included) is written when the file closes.
    void updateDataSize() {
        if (!sizeOffset_) {
            sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
            return;
        }
        const std::uint64_t size = static_cast<std::uint64_t>(framesOnDisk_) * 2 * sizeof(float) + 4;
        std::array<unsigned char, 8> bigEndian{};
        for (std::size_t i = 0; i < bigEndian.size(); ++i)
            bigEndian[i] = static_cast<unsigned char>(size >> (8 * (bigEndian.size() - 1 - i)));
        if (pwrite(fd_, bigEndian.data(), bigEndian.size(), *sizeOffset_) != static_cast<ssize_t>(bigEndian.size()))
            sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }

    SNDFILE* file_;
    int fd_;
    std::optional<off_t> sizeOffset_;
    std::int64_t framesOnDisk_ = 0;
};

}  // namespace

std::unique_ptr<TakeFileWriter> TakeFileWriter::create(const QString& path, double sampleRate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int savedErrno = errno;
        throw PlatformError(PlatformError::errnoDomain, savedErrno, QString::fromLocal8Bit(std::strerror(savedErrno)));
    }
    errno = 0;
    // The descriptor stays ours, so the data chunk's size can be written in place; that reads
    // the header back to find it, hence read and write.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        const int savedErrno = errno;
        ::close(fd);
        if (savedErrno != 0)
            throw PlatformError(PlatformError::errnoDomain, savedErrno, QString::fromLocal8Bit(std::strerror(savedErrno)));
        throw PlatformError(sndfileDomain, sf_error(nullptr), QString::fromUtf8(sf_strerror(nullptr)));
    }
    return std::make_unique<SndfileTakeWriter>(file, fd);
}

}  // namespace kiv
