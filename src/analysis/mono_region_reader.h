#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kiv {

class AudioFileReader;

// Hands out one region of an audio file (given as fractions of its length, capped in seconds) chunk
// by chunk, each chunk mixed down to mono as the mean of all channels. One owner, one thread.
class MonoRegionReader final {
public:
    // Throws CaptureError when the file cannot be opened.
    MonoRegionReader(const QString& path, std::int64_t chunkFrames, double from, double to, double maxSeconds);
    MonoRegionReader(std::unique_ptr<AudioFileReader> file, std::int64_t chunkFrames, double from, double to,
                     double maxSeconds);
    ~MonoRegionReader();
    MonoRegionReader(const MonoRegionReader&) = delete;
    MonoRegionReader& operator=(const MonoRegionReader&) = delete;

    double rate() const { return rate_; }
    double offset() const { return offset_; }      // seconds from the file's start to the region
    std::int64_t count() const { return count_; }  // frames in the region after the cap
    std::int64_t capacity() const { return capacity_; }

    // True when a new chunk is ready in chunk(); false once the region is exhausted. Throws
    // CaptureError on a read error.
    bool read();
    std::span<const float> chunk() const { return {chunk_.get(), chunkLength_}; }

private:
    std::unique_ptr<AudioFileReader> file_;
    double rate_ = 0;
    double offset_ = 0;
    std::int64_t count_ = 0;
    std::int64_t capacity_ = 1;
    std::unique_ptr<float[]> chunk_;
    std::unique_ptr<float[]> native_;
    std::size_t nativeSize_ = 0;
    std::size_t chunkLength_ = 0;
    std::int64_t left_ = 0;
};

// The whole region as one block of mono samples (the analysis runner's way of collecting it).
std::vector<float> readAllMono(MonoRegionReader& reader);

}  // namespace kiv
