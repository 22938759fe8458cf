/*
 * Copies the frames from first up to, but not including, last into a new file with the source's
 * rate, channels and format. Samples pass through one float buffer of chunkFrames frames, so
 * memory use doesn't grow with the range. A failure throws and the handles close both files, but a
 * partly written destination stays on disk.
 */
#include "platform/files/audio_region_copy.h"

#include "diagnostics/capture_error.h"

#include <QFile>

#include <sndfile.h>

#include <memory>
#include <new>
#include <vector>

namespace kiv {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

[[noreturn]] void fail(const char* step, SNDFILE* file) {
    const int code = sf_error(file);
    throw CaptureError(step, code, QString::fromUtf8(sf_error_number(code)));
}

}  // namespace

void copyAudioFrames(const QString& source, const QString& destination, std::int64_t first, std::int64_t last,
                     std::int64_t chunkFrames) {
    SF_INFO info{};
    SndfileHandle input(sf_open(QFile::encodeName(source).constData(), SFM_READ, &info));
    if (!input) fail("sf_open", nullptr);
    SF_INFO outputInfo{};
    outputInfo.samplerate = info.samplerate;
    outputInfo.channels = info.channels;
    outputInfo.format = info.format;
    SndfileHandle output(sf_open(QFile::encodeName(destination).constData(), SFM_WRITE, &outputInfo));
    if (!output) fail("sf_open", nullptr);

    std::vector<float> buffer;
    try {
        buffer.resize(static_cast<std::size_t>(chunkFrames) * static_cast<std::size_t>(info.channels));
    } catch (const std::bad_alloc&) {
        throw CaptureError("crop buffer");
    }
    if (first > 0 && sf_seek(input.get(), first, SEEK_SET) < 0) fail("sf_seek", input.get());
    std::int64_t remaining = last - first;
    while (remaining > 0) {
        // Frames 100 to 350 in chunks of 100 are read as 100, 100 and 50.
        const sf_count_t read = sf_readf_float(input.get(), buffer.data(), std::min(remaining, chunkFrames));
        if (read < 0 || (read == 0 && sf_error(input.get()) != SF_ERR_NO_ERROR)) fail("sf_readf_float", input.get());
        // The source ended before last: the copy is shorter, without an error.
        if (read == 0) break;
        if (sf_writef_float(output.get(), buffer.data(), read) != read) fail("sf_writef_float", output.get());
        if (read >= remaining) break;
        remaining -= read;
    }
    // Closed by hand because finishing the file can fail and the deleter would ignore that;
    // release keeps it from closing twice.
    if (sf_close(output.release()) != 0) throw CaptureError("sf_close", std::nullopt, destination);
}

}  // namespace kiv
