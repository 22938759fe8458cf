/*
 * Decodes an audio file through libsndfile into interleaved floats. Opening it fixes the format
 * and chooses one of two read paths: libsndfile's own float conversion, or a raw read whose bytes
 * are swapped here. Both advance the position held in the one libsndfile handle, which seek also
 * moves, so calls on a reader depend on each other's order.
 */
#include "platform/files/audio_file_reader.h"

#include "diagnostics/capture_error.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kiv {

namespace {

QString sndfileMessage(int code) { return QString::fromUtf8(sf_error_number(code)); }

class SndfileReader final : public AudioFileReader {
public:
    explicit SndfileReader(const QString& path) {
        SF_INFO info{};
        file_ = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        if (!file_) {
            // With no handle to ask, a null argument fetches the error of the failed open.
            const int code = sf_error(nullptr);
            throw CaptureError(QStringLiteral("sf_open"), code, sndfileMessage(code));
        }
        format_ = {static_cast<double>(info.samplerate), info.channels, std::max<sf_count_t>(info.frames, 0)};
        // libsndfile swaps float data stored in the other byte order (CAF and AIFF-C floats from
        // libsndfile's own defaults, for one) through a small buffer, a few thousand samples per
        // system call; the raw bytes swapped here in one pass are the same floats, several times faster.
        swapRawFloats_ = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT &&
                         sf_command(file_, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    }
    ~SndfileReader() override { sf_close(file_); }
    SndfileReader(const SndfileReader&) = delete;
    SndfileReader& operator=(const SndfileReader&) = delete;

    const AudioFileFormat& format() const override { return format_; }

    void seek(std::int64_t frame) override {
        if (sf_seek(file_, frame, SEEK_SET) < 0) {
            const int code = sf_error(file_);
            throw CaptureError(QStringLiteral("sf_seek"), code, sndfileMessage(code));
        }
    }

    std::int64_t read(std::span<float> out, std::int64_t frames) override {
        // Whole frames that fit in the buffer: 1000 samples at 6 channels give room for 166, so a
        // request for 200 is cut to 166. Zero channels give no room, which also avoids dividing by
        // zero.
        const std::int64_t room = format_.channels > 0 ? static_cast<std::int64_t>(out.size()) / format_.channels : 0;
        const std::int64_t wanted = std::clamp<std::int64_t>(frames, 0, room);
        if (wanted == 0) return 0;
        const sf_count_t got = swapRawFloats_ ? readSwapped(out, wanted) : sf_readf_float(file_, out.data(), wanted);
        const int code = sf_error(file_);
        // A short count alone means the end of the file; it is an error only when libsndfile also
        // reports one.
        if (got < 0 || (got < wanted && code != SF_ERR_NO_ERROR)) {
            throw CaptureError(QStringLiteral("sf_readf_float"), code, sndfileMessage(code));
        }
        return got;
    }

private:
    sf_count_t readSwapped(std::span<float> out, sf_count_t frames) {
        const auto frameBytes = static_cast<sf_count_t>(sizeof(float)) * format_.channels;
        const sf_count_t bytes = sf_read_raw(file_, out.data(), frames * frameBytes);
        if (bytes < 0) return bytes;
        // The division drops an incomplete last frame: 20 bytes of stereo floats, at 8 bytes a
        // frame, give 2 frames and 4 samples to swap.
        const sf_count_t got = bytes / frameBytes;
        auto* const data = reinterpret_cast<unsigned char*>(out.data());
        const auto count = static_cast<std::size_t>(got * format_.channels);
        for (std::size_t i = 0; i < count; ++i) {
            // Swapping happens in an integer, so bytes in the wrong order are never handled as a
            // float value; 0x0000803F becomes 0x3F800000, which is 1.0.
            std::uint32_t word;
            std::memcpy(&word, data + 4 * i, 4);
            word = __builtin_bswap32(word);
            std::memcpy(data + 4 * i, &word, 4);
        }
        return got;
    }

    SNDFILE* file_ = nullptr;
    AudioFileFormat format_;
    bool swapRawFloats_ = false;
};

}  // namespace

std::unique_ptr<AudioFileReader> openAudioFile(const QString& path) {
    return std::make_unique<SndfileReader>(path);
}

}  // namespace kiv
