#include "analysis/mono_region_reader.h"

#include "platform/audio_file_reader.h"

#include <algorithm>
#include <cmath>

namespace kiv {

MonoRegionReader::MonoRegionReader(const QString& path, std::int64_t chunkFrames, double from, double to,
                                   double maxSeconds)
    : MonoRegionReader(openAudioFile(path), chunkFrames, from, to, maxSeconds) {}

MonoRegionReader::MonoRegionReader(std::unique_ptr<AudioFileReader> file, std::int64_t chunkFrames, double from,
                                   double to, double maxSeconds)
    : file_(std::move(file)) {
    const AudioFileFormat format = file_->format();
    rate_ = format.sampleRate;
    const auto length = static_cast<double>(format.frames);
    // A NaN fraction counts as 0, like a value below the range.
    const auto clampFraction = [](double f) { return f >= 1 ? 1.0 : (f > 0 ? f : 0.0); };
    const auto start = static_cast<std::int64_t>(std::floor(length * clampFraction(from)));
    const auto end = static_cast<std::int64_t>(std::ceil(length * clampFraction(to)));
    const double capFrames = std::trunc(std::max(maxSeconds, 0.0) * rate_);
    count_ = std::max<std::int64_t>(end - start, 0);
    if (capFrames < static_cast<double>(count_)) count_ = static_cast<std::int64_t>(capFrames);
    offset_ = rate_ > 0 ? static_cast<double>(start) / rate_ : 0;
    left_ = count_;

    const auto capacity = static_cast<std::size_t>(std::max<std::int64_t>(std::min(count_, chunkFrames), 1));
    const auto channels = static_cast<std::size_t>(std::max<std::int64_t>(format.channels, 1));
    chunk_.assign(capacity, 0.0f);
    native_.assign(capacity * channels, 0.0f);
    file_->seek(start);
}

MonoRegionReader::~MonoRegionReader() = default;

bool MonoRegionReader::read() {
    if (left_ < 1) return false;
    const std::int64_t n = file_->read(native_, std::min(left_, capacity()));
    if (n <= 0) {
        left_ = 0;
        chunkLength_ = 0;
        return false;
    }
    left_ -= n;

    const std::int64_t channels = file_->format().channels;
    const auto frames = static_cast<std::size_t>(n);
    std::fill_n(chunk_.begin(), frames, 0.0f);
    for (std::int64_t c = 0; c < channels; ++c) {
        const float* source = native_.data() + c;
        for (std::size_t i = 0; i < frames; ++i) chunk_[i] += source[i * static_cast<std::size_t>(channels)];
    }
    const float scale = channels > 0 ? 1.0f / static_cast<float>(channels) : 1.0f;
    for (std::size_t i = 0; i < frames; ++i) chunk_[i] *= scale;
    chunkLength_ = frames;
    return true;
}

std::vector<float> readAllMono(MonoRegionReader& reader) {
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(reader.count()));
    while (reader.read()) {
        const auto chunk = reader.chunk();
        samples.insert(samples.end(), chunk.begin(), chunk.end());
    }
    return samples;
}

}  // namespace kiv
