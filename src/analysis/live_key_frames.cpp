/*
 * Reads the key of a sliding window by extending kept results. New samples pass through convert,
 * computeSpectrum and runModel, and the window's part of the stores goes to
 * ChordAnalysis::liveKeyOf. Each stage resumes from its own settled mark, because what lies after
 * the mark was worked out without all of its later audio. Each mark is derived from the one before
 * it, so the order of the stages matters, and dropBefore trims the stores last. A gap in the
 * samples, a new rate or an exception makes a later reading start from nothing.
 */
#include "analysis/live_key_frames.h"

#include "analysis/chord_analysis.h"
#include "analysis/grid_division.h"
#include "analysis/natural_logs.h"
#include "analysis/semitone_spectrum.h"
#include "diagnostics/capture_error.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>

namespace kiv {

namespace {

constexpr std::int64_t hop = SemitoneSpectrum::hop;
constexpr std::int64_t notes = SemitoneSpectrum::noteCount;
constexpr std::int64_t classes = ChordAnalysis::chordClassCount;
// A frame reads this far either side of its centre (half the longest FFT).
constexpr auto halfWindow = static_cast<std::int64_t>(SemitoneSpectrum::spectrumBands[0].size / 2);
constexpr std::int64_t context = ChordAnalysis::modelContextFrames;
constexpr std::int64_t minimumSamples = 22051;  // as the whole-window reading: more than one second
constexpr std::int64_t analysisRate = 22050;


}  // namespace

std::optional<QString> LiveKeyFrames::read(std::span<const float> samples, std::int64_t end, double rate, ml::BundledModel& model) {
    return read(samples, end - static_cast<std::int64_t>(samples.size()), end, rate, model);
}

std::optional<QString> LiveKeyFrames::read(std::span<const float> tail, std::int64_t windowStart, std::int64_t end, double rate,
                                           ml::BundledModel& model) {
    try {
        // Written as !(rate > 0) so that NaN is caught too; reset needs a whole number for its
        // gcd.
        ++work_.readings;
        // A rate the converter's grid cannot follow is read over the whole window each time.
        if (!(rate > 0) || rate != std::round(rate) || rate > 1e7) {
            started_ = false;  // so that the next reading is given the whole window
            return ChordAnalysis::liveKey(tail, rate, model);
        }
        // reset also clears started_, so readChecked begins a new stream at the new rate.
        if (rate != rate_) reset(rate);
        return readChecked(tail, windowStart, end, model);
    } catch (const std::exception&) {
        // The stores may be half updated, so the next reading discards them and firstNeeded asks
        // for the whole window.
        started_ = false;
        return std::nullopt;
    }
}

std::int64_t LiveKeyFrames::firstNeeded() const {
    if (!started_) return 0;
    // convertedSettled_ and streamOrigin_ are both multiples of outputPeriod, so these divisions
    // are exact. The limit at the origin avoids asking for samples from before the stream began.
    const std::int64_t inputOrigin = streamOrigin_ / grid_.outputPeriod * grid_.inputPeriod;
    return std::max(convertedSettled_ / grid_.outputPeriod * grid_.inputPeriod - marginIn(), inputOrigin);
}

void LiveKeyFrames::reset(double rate) {
    rate_ = rate;
    const auto r = static_cast<std::int64_t>(rate);
    // At 48000 Hz the gcd is 150, so 320 input samples span 147 output samples; 44100 Hz gives 2
    // to 1, and 22050 Hz gives 1 to 1, which exact() reports as no conversion.
    const std::int64_t g = std::gcd(r, analysisRate);
    grid_ = {r / g, analysisRate / g};
    started_ = false;
    converted_.clear();
    spectrum_.clear();
    chords_.clear();
    // loudestOf returns at least 1e-9, so -1 matches no scale and the first reading after a reset
    // runs the model over the whole window.
    scale_ = -1;
}

std::optional<QString> LiveKeyFrames::readChecked(std::span<const float> tail, std::int64_t windowStart, std::int64_t end,
                                                   ml::BundledModel& model) {
    const std::int64_t start = end - static_cast<std::int64_t>(tail.size());
    // Samples that do not follow on from the last reading's: a new start on this window.
    if (!started_ || end < inputEnd_ || start > firstNeeded()) {
        reset(rate_);
        started_ = true;
        // Rounds up to a point where both grids meet. At 48000 Hz a start of 1000 becomes input
        // sample 1280, which is output sample 588.
        const std::int64_t origin = ceilDiv(std::max<std::int64_t>(start, 0), grid_.inputPeriod) * grid_.inputPeriod;
        streamOrigin_ = origin / grid_.inputPeriod * grid_.outputPeriod;
        convertedBase_ = convertedEnd_ = convertedSettled_ = streamOrigin_;
        frameBase_ = frameEnd_ = spectrumSettled_ = chordsSettled_ = ceilDiv(streamOrigin_, hop);
    }
    inputEnd_ = end;
    convert(tail, start, end);
    computeSpectrum();

    // The window's start in 22050 Hz samples, rounded up so that nothing before the window counts
    // towards its length.
    const std::int64_t convertedStart =
        std::max(ceilDiv(std::max<std::int64_t>(windowStart, 0) * grid_.outputPeriod, grid_.inputPeriod), streamOrigin_);
    if (convertedEnd_ - convertedStart < minimumSamples) return std::nullopt;
    const std::int64_t first = std::max(ceilDiv(convertedStart, hop), frameBase_);
    const std::int64_t last = frameEnd_ - 1;
    if (last < first) return std::nullopt;

    // An exact comparison works here because settled frames are kept, not recomputed: the maximum
    // moves only when a frame enters, leaves or is redone with a different peak.
    const float scale = loudestOf(first, last);
    if (scale != scale_) {
        scale_ = scale;
        ++work_.wholeWindowModelRuns;
        runModel(first, last, model);
    } else if (chordsSettled_ <= last) {
        runModel(std::max(chordsSettled_, first), last, model);
    }
    // Output within context frames of an unsettled spectrum frame has read values that may still
    // change, so it is run again next time.
    chordsSettled_ = std::max(first, spectrumSettled_ - context);

    const std::int64_t frames = last - first + 1;
    // liveKeyOf takes the spectrum with one row per note, while the store has one run per frame,
    // so it is transposed. The chord output is passed as stored.
    std::vector<float> S(static_cast<std::size_t>(notes * frames));
    for (std::int64_t f = 0; f < frames; ++f) {
        const float* column = spectrum_.data() + (first - frameBase_ + f) * notes;
        for (std::int64_t r = 0; r < notes; ++r) S[static_cast<std::size_t>(r * frames + f)] = column[r];
    }
    const std::span<const float> P(chords_.data() + (first - frameBase_) * classes, static_cast<std::size_t>(frames * classes));
    std::optional<QString> key = ChordAnalysis::liveKeyOf(P, S, frames);
    // P points into chords_, so erasing has to wait until the key is worked out. The context
    // frames before the window stay for later model runs.
    dropBefore(first - context);
    return key;
}

// Converts from a little before the first sample that was not yet final, with a fresh converter that
// starts where the input and output grids meet; what it gives near its own start is dropped.
void LiveKeyFrames::convert(std::span<const float> samples, std::int64_t start, std::int64_t end) {
    const std::int64_t inputOrigin = streamOrigin_ / grid_.outputPeriod * grid_.inputPeriod;
    std::vector<float> out;
    std::int64_t outFrom = 0;
    if (exact()) {
        // Without conversion every sample is final at once, so only those after the last reading
        // are copied.
        const std::int64_t from = std::max(convertedSettled_, start);
        out.assign(samples.begin() + (from - start), samples.end());
        outFrom = from;
    } else {
        const std::int64_t from =
            std::max(convertedSettled_ / grid_.outputPeriod * grid_.inputPeriod - marginIn(), inputOrigin);
        if (from < end) {
            out = ChordAnalysis::resampleTo22050(samples.subspan(static_cast<std::size_t>(from - start)), rate_);
            if (out.empty()) throw CaptureError(QStringLiteral("soxr_process"));
        }
        outFrom = from / grid_.inputPeriod * grid_.outputPeriod;
    }
    const std::int64_t newEnd = outFrom + static_cast<std::int64_t>(out.size());
    // Output before the settled mark comes from near the fresh converter's start and must not
    // overwrite final samples.
    const std::int64_t keepFrom = std::max(convertedSettled_, outFrom);
    if (newEnd > keepFrom) {
        converted_.resize(static_cast<std::size_t>(newEnd - convertedBase_));
        std::copy(out.begin() + (keepFrom - outFrom), out.end(), converted_.begin() + (keepFrom - convertedBase_));
    }
    convertedEnd_ = std::max(newEnd, convertedSettled_);
    // Cuts off provisional samples left from the last reading when this one gave no output past
    // the mark.
    converted_.resize(static_cast<std::size_t>(convertedEnd_ - convertedBase_));
    // Rounded down to a grid meeting point, so the next converter can start in step. At 48000 Hz,
    // an end of 100000 less 4096 is 95904, which settles 95844 (652 × 147); the next conversion
    // then starts at input 652 × 320 − 8960 = 199680.
    const std::int64_t settled =
        exact() ? convertedEnd_ : floorDiv(convertedEnd_ - convertedMargin, grid_.outputPeriod) * grid_.outputPeriod;
    convertedSettled_ = std::max(convertedSettled_, settled);
}

// Frames from the first that may have changed to the one centred on the end, each read from the take
// with zeros before its start and after its end, as the whole-window reading does at the window's ends.
void LiveKeyFrames::computeSpectrum() {
    const std::int64_t lastFrame = floorDiv(convertedEnd_, hop);
    const std::int64_t firstFrame = spectrumSettled_;
    if (lastFrame >= firstFrame) {
        // May lie before the stream's start; the part of the segment not covered by converted_
        // stays zero.
        const std::int64_t segmentStart = firstFrame * hop - halfWindow;
        std::vector<float> segment(static_cast<std::size_t>(convertedEnd_ - segmentStart), 0.0f);
        for (std::int64_t i = std::max(segmentStart, convertedBase_); i < convertedEnd_; ++i)
            segment[static_cast<std::size_t>(i - segmentStart)] = converted_[static_cast<std::size_t>(i - convertedBase_)];
        const SemitoneSpectrum::Spectrum spectrum = SemitoneSpectrum::compute(segment);
        spectrum_.resize(static_cast<std::size_t>((lastFrame + 1 - frameBase_) * notes));
        chords_.resize(static_cast<std::size_t>((lastFrame + 1 - frameBase_) * classes));
        // The segment begins halfWindow before firstFrame's centre, so the spectrum's first frames
        // are centred on lead-in samples and are passed over.
        const std::int64_t skipped = halfWindow / hop;
        for (std::int64_t j = firstFrame; j <= lastFrame; ++j) {
            float* column = spectrum_.data() + (j - frameBase_) * notes;
            const std::int64_t k = j - firstFrame + skipped;
            for (std::int64_t r = 0; r < notes; ++r) column[r] = spectrum.values[static_cast<std::size_t>(r * spectrum.frames + k)];
        }
        work_.spectrumFrames += lastFrame + 1 - firstFrame;
    }
    // Never below frameBase_, even when no frame fits yet, which keeps the clamp below in a valid
    // range.
    frameEnd_ = std::max(lastFrame + 1, frameBase_);
    // A frame is settled once its right edge, centre plus halfWindow, is within the final samples.
    // The lower bound stops the mark from moving back.
    spectrumSettled_ = std::clamp(floorDiv(convertedSettled_ - halfWindow, hop) + 1, spectrumSettled_, frameEnd_);
}

std::int64_t LiveKeyFrames::marginIn() const {
    // Rounded up to whole periods: at 48000 Hz, 4096 / 147 gives 28 periods, or 8960 input
    // samples.
    return exact() ? 0 : ceilDiv(convertedMargin, grid_.outputPeriod) * grid_.inputPeriod;
}

void LiveKeyFrames::runModel(std::int64_t firstFrame, std::int64_t lastFrame, ml::BundledModel& model) {
    // Starts early so the first wanted frame has its past context, or as much of it as the store
    // holds.
    const std::int64_t from = std::max(firstFrame - context, frameBase_);
    const std::int64_t count = lastFrame + 1 - from;
    // What ChordAnalysis::compressSpectrum makes of these values in the whole window.
    std::vector<float> compressed(static_cast<std::size_t>(notes * count));
    // Transposes to one row per note and divides by scale_, which readChecked must therefore set
    // before calling.
    for (std::int64_t f = 0; f < count; ++f) {
        const float* column = spectrum_.data() + (from - frameBase_ + f) * notes;
        for (std::int64_t r = 0; r < notes; ++r)
            compressed[static_cast<std::size_t>(r * count + f)] = 100.0f * column[r] / scale_;
    }
    naturalLogsOfOnePlus(compressed);
    const std::vector<float> P = ChordAnalysis::chordProbabilitiesOfCompressed(compressed, count, model);
    // Output for the leading context frames is thrown away; their stored values came from runs
    // with more past.
    std::copy(P.begin() + (firstFrame - from) * classes, P.end(), chords_.begin() + (firstFrame - frameBase_) * classes);
    work_.modelFrames += lastFrame + 1 - firstFrame;
}

float LiveKeyFrames::loudestOf(std::int64_t firstFrame, std::int64_t lastFrame) const {
    // The floor keeps runModel from dividing by zero in silence.
    float m = 1e-9f;
    const auto begin = spectrum_.begin() + (firstFrame - frameBase_) * notes;
    const auto stop = spectrum_.begin() + (lastFrame + 1 - frameBase_) * notes;
    for (auto v = begin; v != stop; ++v) m = std::max(m, *v);
    return m;
}

void LiveKeyFrames::dropBefore(std::int64_t frame) {
    // computeSpectrum writes from spectrumSettled_ at offsets from frameBase_, so the base may not
    // pass that mark.
    frame = std::min(frame, spectrumSettled_);
    if (frame > frameBase_) {
        spectrum_.erase(spectrum_.begin(), spectrum_.begin() + (frame - frameBase_) * notes);
        chords_.erase(chords_.begin(), chords_.begin() + (frame - frameBase_) * classes);
        frameBase_ = frame;
    }
    // Keeps the left half window of the first unsettled frame, and everything from the first
    // sample that convert may rewrite.
    const std::int64_t sample = std::min(spectrumSettled_ * hop - halfWindow, convertedSettled_);
    if (sample > convertedBase_) {
        converted_.erase(converted_.begin(), converted_.begin() + (sample - convertedBase_));
        convertedBase_ = sample;
    }
}

}  // namespace kiv
