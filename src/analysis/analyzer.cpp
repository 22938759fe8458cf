#include "analysis/analyzer.h"

#include "diagnostics/capture_error.h"
#include "platform/files/audio_file_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv::Analyzer {

namespace {

constexpr std::int64_t framesPerRead = 16384;

// The largest |x| of a stretch of samples, from 0; NaN samples count as nothing, as with std::max
// (which keeps its first argument when the second is NaN). The order of the comparisons does not
// change the result, so four at a time on SSE2, whose MAXPS likewise keeps its second operand when
// the first is NaN.
float largestMagnitude(std::span<const float> samples) {
    float m = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 signless = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 maxima = _mm_setzero_ps();
    for (; i + 4 <= samples.size(); i += 4) {
        maxima = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples.data() + i), signless), maxima);
    }
    std::array<float, 4> lanes{};
    _mm_storeu_ps(lanes.data(), maxima);
    for (const float x : lanes) m = std::max(m, x);
#endif
    for (; i < samples.size(); ++i) m = std::max(m, std::fabs(samples[i]));
    return m;
}

// Peak buckets run on across reads.
class PeakCollector final {
public:
    PeakCollector(std::int64_t bucket, std::int64_t expectedFrames) : bucket_(bucket) {
        // The length comes from the file's header: a lying one must not reserve the world.
        constexpr std::int64_t dayOfPeaks = 200 * 60 * 60 * 24;
        peaks_.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(expectedFrames / bucket + 1, 0, dayOfPeaks)));
    }

    // Whole interleaved frames of `channels` (at least 1) samples.
    void addFrames(std::span<const float> samples, std::size_t channels) {
        const std::size_t frames = samples.size() / channels;
        for (std::size_t done = 0; done < frames;) {
            const std::size_t run = std::min(frames - done, static_cast<std::size_t>(bucket_ - count_));
            maximum_ = std::max(maximum_, largestMagnitude(samples.subspan(done * channels, run * channels)));
            count_ += static_cast<std::int64_t>(run);
            done += run;
            if (count_ == bucket_) closeBucket();
        }
    }

    // A frame without samples.
    void addSilentFrame() {
        if (++count_ == bucket_) closeBucket();
    }

    std::vector<float> finish() {
        if (count_ > 0) peaks_.push_back(maximum_);
        count_ = 0;
        return std::move(peaks_);
    }

private:
    void closeBucket() {
        peaks_.push_back(maximum_);
        maximum_ = 0;
        count_ = 0;
    }

    std::int64_t bucket_;
    float maximum_ = 0;
    std::int64_t count_ = 0;
    std::vector<float> peaks_;
};

}  // namespace

std::int64_t bucketFrames(double sampleRate) {
    return std::max<std::int64_t>(1, std::llround(sampleRate / 200));
}

Analysis analyze(const QString& path) {
    const auto reader = openAudioFile(path);
    return analyze(*reader);
}

Analysis analyze(AudioFileReader& reader) {
    const AudioFileFormat format = reader.format();
    const auto channels = static_cast<std::size_t>(std::max<std::int64_t>(format.channels, 0));
    std::vector<float> buffer(static_cast<std::size_t>(framesPerRead) * std::max<std::size_t>(channels, 1));

    PeakCollector peaks(bucketFrames(format.sampleRate), format.frames);
    SilenceDetector silence(format.sampleRate);
    std::int64_t total = 0;

    while (total < format.frames) {
        const std::int64_t n = reader.read(buffer, std::min(framesPerRead, format.frames - total));
        // A reader that stops short of the file's length has not scanned the file: a shorter duration
        // would silently cut the clip.
        if (n <= 0) {
            throw CaptureError(QStringLiteral("sf_readf_float"), std::nullopt,
                               QStringLiteral("no frames at frame %1 of %2").arg(total).arg(format.frames));
        }
        if (channels > 0) {
            const auto frames = std::span<const float>(buffer).first(static_cast<std::size_t>(n) * channels);
            peaks.addFrames(frames, channels);
            silence.addFrames(frames, static_cast<std::int64_t>(channels));
        } else {
            for (std::int64_t i = 0; i < n; ++i) {
                peaks.addSilentFrame();
                silence.add(0, 0);
            }
        }
        total += n;
    }

    Analysis analysis;
    analysis.duration = format.sampleRate > 0 ? static_cast<double>(total) / format.sampleRate : 0;
    analysis.peaks = peaks.finish();
    analysis.silence = silence.result(total);
    return analysis;
}

}  // namespace kiv::Analyzer
