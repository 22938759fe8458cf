#include "analysis/analyzer.h"

#include "diagnostics/capture_error.h"
#include "platform/audio_file_reader.h"

#include <algorithm>
#include <cmath>

namespace kiv::Analyzer {

namespace {

constexpr std::int64_t framesPerRead = 16384;

// Peak buckets run on across reads.
class PeakCollector final {
public:
    explicit PeakCollector(std::int64_t bucket) : bucket_(bucket) {}

    void add(float m) {
        if (m >= maximum_) maximum_ = m;
        if (++count_ == bucket_) {
            peaks_.push_back(maximum_);
            maximum_ = 0;
            count_ = 0;
        }
    }

    std::vector<float> finish() {
        if (count_ > 0) peaks_.push_back(maximum_);
        count_ = 0;
        return std::move(peaks_);
    }

private:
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

    PeakCollector peaks(bucketFrames(format.sampleRate));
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
        for (std::int64_t i = 0; i < n; ++i) {
            const float* frame = buffer.data() + static_cast<std::size_t>(i) * channels;
            float m = 0;
            double q = 0;
            for (std::size_t c = 0; c < channels; ++c) {
                m = std::max(m, std::fabs(frame[c]));
                q += static_cast<double>(frame[c] * frame[c]);
            }
            peaks.add(m);
            silence.add(q, static_cast<std::int64_t>(channels));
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
