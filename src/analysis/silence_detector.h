#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kiv {

// Finds the first and the last loud 20 ms window of a take while it is scanned, one frame at a time,
// and turns them into head and tail trim fractions with a short pad and a minimum of kept audio.
class SilenceDetector final {
public:
    struct Result {
        double start = 0;  // fraction of the take that is silence at the head
        double end = 0;    // fraction of the take that is silence at the tail
        bool operator==(const Result&) const = default;
    };

    explicit SilenceDetector(double sampleRate);

    // One frame: the sum of its squared samples over all channels, and its channel count.
    void add(double sumOfSquares, std::int64_t channels);

    // Whole interleaved frames of `channels` (at least 1) samples each: the same as add() with each
    // frame's squares (each formed in 32 bits, summed in channel order in 64 bits), in one loop.
    void addFrames(std::span<const float> samples, std::int64_t channels);

    // Closes a partial last window and computes the trim for a take of totalFrames frames.
    Result result(std::int64_t totalFrames);

    std::int64_t framesPerWindow() const { return framesPerWindow_; }

private:
    void closeWindow();

    std::int64_t framesPerWindow_;
    double sampleRate_;
    double threshold_ = 1e-5;
    double sumSquares_ = 0;
    std::int64_t samplesInWindow_ = 0;
    std::int64_t framesInWindow_ = 0;
    std::int64_t windowIndex_ = 0;
    std::optional<std::int64_t> firstLoud_;
    std::optional<std::int64_t> lastLoud_;
};

}  // namespace kiv
