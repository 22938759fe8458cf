#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv::ml {
class BundledModel;
}

namespace kiv {

// The live key of one take, read every second over its last 30 s without working out again what the
// reading before already had. The take's audio at 22050 Hz, its semitone spectrum and the chord
// model's output are kept on a frame grid that counts from the take's first kept sample; a reading
// works out only the new frames and those near the end that lacked their future, and the
// model's output again wherever the spectrum it read has changed.
//
// The chord model reads the spectrum scaled by the loudest value of the window, so its output holds
// only while that stays the same: when a louder sound comes in or the loudest leaves the window, the
// model runs over the whole window once more.
class LiveKeyFrames final {
public:
    // What the readings so far have worked out, for benchmarks and tests.
    struct Work {
        std::int64_t readings = 0;
        std::int64_t spectrumFrames = 0;
        std::int64_t modelFrames = 0;
        std::int64_t wholeWindowModelRuns = 0;  // readings whose window's loudest value had changed
    };

    // The key of the take's samples [end - samples.size(), end), at the take's rate; `end` counts
    // the take's samples from its first kept one. The same as ChordAnalysis::liveKey of those
    // samples, but for the frames at the window's start, which keep the audio before it as context.
    // Starts over when the samples do not follow on from the last reading's. Never throws.
    std::optional<QString> read(std::span<const float> samples, std::int64_t end, double rate, ml::BundledModel& model);

    // The same for the window [windowStart, end), given only its samples from `tail`'s start on:
    // tail holds [end - tail.size(), end), and needs to start no later than firstNeeded().
    std::optional<QString> read(std::span<const float> tail, std::int64_t windowStart, std::int64_t end, double rate,
                                ml::BundledModel& model);

    // The first sample the next reading needs of its window; 0 (the whole window) before the first.
    std::int64_t firstNeeded() const;

    const Work& work() const { return work_; }

    // How far the converter's output near a cut is not yet final, in 22050 Hz samples.
    static constexpr std::int64_t convertedMargin = 4096;

private:
    struct Grid {
        std::int64_t inputPeriod = 1;  // input samples whose converted samples start on a whole one
        std::int64_t outputPeriod = 1;
    };

    void reset(double rate);
    bool exact() const { return grid_.inputPeriod == 1 && grid_.outputPeriod == 1; }  // no conversion
    std::int64_t marginIn() const;  // convertedMargin in input samples
    std::optional<QString> readChecked(std::span<const float> tail, std::int64_t windowStart, std::int64_t end,
                                       ml::BundledModel& model);
    void convert(std::span<const float> samples, std::int64_t start, std::int64_t end);
    void computeSpectrum();
    void runModel(std::int64_t firstFrame, std::int64_t lastFrame, ml::BundledModel& model);
    float loudestOf(std::int64_t firstFrame, std::int64_t lastFrame) const;
    void dropBefore(std::int64_t frame);

    double rate_ = 0;
    Grid grid_;
    bool started_ = false;
    std::int64_t inputEnd_ = 0;

    // The take at 22050 Hz: converted_[i] is sample convertedBase_ + i; the stream starts at
    // streamOrigin_ (zero before it). Samples before convertedSettled_ are final.
    std::vector<float> converted_;
    std::int64_t convertedBase_ = 0;
    std::int64_t streamOrigin_ = 0;
    std::int64_t convertedEnd_ = 0;
    std::int64_t convertedSettled_ = 0;

    // Frame-major, 84 values a frame, frame frameBase_ first; both stores hold the same frames.
    std::vector<float> spectrum_;
    std::vector<float> chords_;
    std::int64_t frameBase_ = 0;
    std::int64_t frameEnd_ = 0;        // one past the last frame
    std::int64_t spectrumSettled_ = 0;  // first frame that may still change
    std::int64_t chordsSettled_ = 0;    // first frame whose model output may still change
    float scale_ = -1;                  // the loudest value the model's output was worked out with

    Work work_;
};

}  // namespace kiv
