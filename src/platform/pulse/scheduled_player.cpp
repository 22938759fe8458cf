/*
 * Gathers a stretch of an audio file into one interleaved float vector, over as many reads as it
 * takes, so a caller gets the whole segment or an exception.
 */
#include "platform/pulse/scheduled_player.h"

#include "diagnostics/capture_error.h"
#include "platform/files/audio_file_reader.h"

namespace kiv {

std::vector<float> readSegment(AudioFileReader& file, std::int64_t start, std::int64_t frames) {
    const auto channels = file.format().channels;
    std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0) * channels));
    if (frames <= 0) return samples;
    file.seek(start);
    std::int64_t done = 0;
    while (done < frames) {
        // Each read lands behind the frames already in place: in stereo, after 600 frames the next
        // one starts at sample 1200.
        const auto got = file.read(std::span(samples).subspan(static_cast<std::size_t>(done * channels)), frames - done);
        if (got <= 0)
            throw CaptureError(QStringLiteral("sf_readf_float"), std::nullopt,
                               QStringLiteral("The file ended at frame %1 before frame %2.").arg(start + done).arg(start + frames));
        done += got;
    }
    return samples;
}

}  // namespace kiv
