#include "analysis/mono_region_reader.h"

#include "platform/files/audio_file_reader.h"
#include "platform/files/large_buffer.h"

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

// The mean of each frame's channels in one pass. Each sample is summed in channel order from 0 and
// then scaled, exactly as adding one channel at a time into a cleared chunk would do; a fixed channel
// count lets the compiler vectorise the common cases.
template <std::size_t channels>
void mixDown(const float* native, float* mono, std::size_t frames, float scale) {
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += native[i * channels + c];
        mono[i] = sum * scale;
    }
}

void mixDown(const float* native, float* mono, std::size_t frames, std::size_t channels, float scale) {
    switch (channels) {
    case 1: return mixDown<1>(native, mono, frames, scale);
    case 2: return mixDown<2>(native, mono, frames, scale);
    default:
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) sum += native[i * channels + c];
            mono[i] = sum * scale;
        }
    }
}

}  // namespace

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

    capacity_ = std::max<std::int64_t>(std::min(count_, chunkFrames), 1);
    const auto capacity = static_cast<std::size_t>(capacity_);
    const auto channels = static_cast<std::size_t>(std::max<std::int64_t>(format.channels, 1));
    // Left unfilled: each read writes what it hands out, and untouched pages cost nothing.
    chunk_ = std::make_unique_for_overwrite<float[]>(capacity);
    native_ = std::make_unique_for_overwrite<float[]>(capacity * channels);
    nativeSize_ = capacity * channels;
    file_->seek(start);
}

MonoRegionReader::~MonoRegionReader() = default;

bool MonoRegionReader::read() {
    if (left_ < 1) return false;
    const std::int64_t n = file_->read(std::span<float>(native_.get(), nativeSize_), std::min(left_, capacity_));
    if (n <= 0) {
        left_ = 0;
        chunkLength_ = 0;
        return false;
    }
    left_ -= n;

    const std::int64_t channels = file_->format().channels;
    const float scale = channels > 0 ? 1.0f / static_cast<float>(channels) : 1.0f;
    const auto frames = static_cast<std::size_t>(n);
    mixDown(native_.get(), chunk_.get(), frames, static_cast<std::size_t>(std::max<std::int64_t>(channels, 0)), scale);
    chunkLength_ = frames;
    return true;
}

std::vector<float> readAllMono(MonoRegionReader& reader) {
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(reader.count()));
    prepareLargeBuffer(samples.data(), samples.capacity() * sizeof(float));
    while (reader.read()) {
        const auto chunk = reader.chunk();
        samples.insert(samples.end(), chunk.begin(), chunk.end());
    }
    return samples;
}

}  // namespace kiv
