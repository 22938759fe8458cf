/*
 * Streams one region of a master to a sink as stereo float blocks. A block reader pulls
 * interleaved frames, splits them into two channels, then applies gain and fades by position in
 * the region. At equal rates its buffers go straight to the sink; otherwise each block passes
 * through a resampler, which is drained after the last one. Blocks must be taken in order, because
 * the reader relies on the master's current position and reuses its buffers for the next block.
 */
#include "library/export/export_region_loop.h"

#include "diagnostics/capture_error.h"
#include "library/export/export_cancelled.h"
#include "platform/files/audio_file_reader.h"
#include "platform/files/soxr_resampler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kiv {

namespace {

constexpr std::int64_t readFrames = 32'768;

// One block of the region as two channels, with the gain and the fades applied.
class RegionBlocks final {
public:
    // The master is held by reference and must outlive this object, and nothing else may move its
    // position between blocks. The region is copied.
    RegionBlocks(AudioFileReader& master, const ExportRegion& region, ExportProgress* progress, std::stop_token cancel)
        : master_(master), region_(region), progress_(progress), cancel_(std::move(cancel)),
          channels_(std::max<std::int64_t>(master.format().channels, 1)),
          fade_(exportFadeFrames(master.format().sampleRate)), remaining_(region.frames) {
        // The channel count was raised to at least 1 above only so that the members can be set up;
        // a master without channels is refused here, before buffers are sized or the position
        // moves.
        if (master.format().channels < 1) throw CaptureError("export buffers");
        interleaved_.resize(static_cast<std::size_t>(readFrames * channels_));
        left_.resize(readFrames);
        right_.resize(readFrames);
        master_.seek(region.start);
    }

    bool done() const { return remaining_ <= 0; }
    const float* left() const { return left_.data(); }
    const float* right() const { return right_.data(); }

    // Reads the next block; returns its frame count.
    std::int64_t next() {
        if (cancel_.stop_requested()) throw ExportCancelled();
        const std::int64_t wanted = std::min(remaining_, readFrames);
        const std::int64_t got = master_.read(interleaved_, wanted);
        // A master that ends inside the region was cut short or changed since the clip was made; a
        // shorter file than the clip describes must not pass as a finished export.
        if (got <= 0) throw CaptureError("sf_readf_float", std::nullopt, "the file ends before the kept region does");
        // Position of this block within the region, taken before the count drops. With full reads,
        // 100,000 frames give blocks at 0, 32,768, 65,536 and 98,304, the last holding 1,696.
        const std::int64_t first = region_.frames - remaining_;
        remaining_ -= got;
        // Counts frames read, so it reaches 1 before the last block is delivered. The division
        // needs a region above zero frames, which holds as long as callers check done() first.
        if (progress_) progress_->setValue(double(region_.frames - remaining_) / double(region_.frames));
        split(got);
        if (region_.gain != 1.0f) applyGain(got);
        applyFades(first, got);
        return got;
    }

private:
    void split(std::int64_t frames) {
        const std::size_t stride = static_cast<std::size_t>(channels_);
        // A mono master reads channel 0 twice.
        const std::size_t rightChannel = channels_ > 1 ? 1 : 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
            left_[i] = interleaved_[i * stride];
            right_[i] = interleaved_[i * stride + rightChannel];
        }
    }

    void applyGain(std::int64_t frames) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
            left_[i] *= region_.gain;
            right_[i] *= region_.gain;
        }
    }

    // Linear fades over the first and last F frames of the region, so it starts and ends on silence.
    void applyFades(std::int64_t first, std::int64_t frames) {
        const std::int64_t n = region_.frames;
        // The two fades would meet or overlap, so such a short region gets none: at 48 kHz each
        // fade is 144 frames, and regions of 288 frames or fewer keep their edges.
        if (2 * fade_ >= n) return;
        // Factors come from the region position, so a fade that spans two blocks continues
        // smoothly. Past the first F frames this loop does not run.
        const std::int64_t headEnd = std::min(first + frames, fade_);
        for (std::int64_t i = first; i < headEnd; ++i) scale(i - first, float(i) / float(fade_));
        // With n = 1,000 and F = 144 the tail runs from frame 856 at 143/144 down to frame 999 at
        // 0.
        const std::int64_t tailStart = std::max(first, n - fade_);
        for (std::int64_t i = tailStart; i < first + frames; ++i) scale(i - first, float(n - 1 - i) / float(fade_));
    }

    void scale(std::int64_t index, float factor) {
        left_[static_cast<std::size_t>(index)] *= factor;
        right_[static_cast<std::size_t>(index)] *= factor;
    }

    AudioFileReader& master_;
    ExportRegion region_;
    ExportProgress* progress_;
    std::stop_token cancel_;
    std::int64_t channels_;
    std::int64_t fade_;
    // Frames still to read; the region's length minus this is the current position.
    std::int64_t remaining_;
    std::vector<float> interleaved_;
    std::vector<float> left_;
    std::vector<float> right_;
};

QString formatDescription(double rate, std::int64_t channels) {
    return QString("%1 Hz, %2 ch, float32").arg(rate).arg(channels);
}

void runConverted(RegionBlocks& blocks, const ExportRegion& region, double sourceRate, std::int64_t sourceChannels,
                  const ExportSink& sink) {
    std::unique_ptr<SoxrResampler> resampler;
    try {
        // Always two channels, since the blocks are already stereo whatever the master has.
        resampler = std::make_unique<SoxrResampler>(sourceRate, region.outputRate, 2);
    } catch (const std::exception&) {
        throw CaptureError("AVAudioConverter", std::nullopt,
                           formatDescription(sourceRate, sourceChannels) + " → " + formatDescription(region.outputRate, 2));
    }
    // Room for one converted block plus slack: 44,100 to 48,000 Hz gives 35,665 + 1,024 frames.
    // Output beyond that is fetched by further steps of the loop below.
    const auto capacity = static_cast<std::size_t>(region.outputRate / sourceRate * double(readFrames)) + 1'024;
    std::vector<float> left(capacity);
    std::vector<float> right(capacity);
    float* const output[] = {left.data(), right.data()};
    // Feeds one block, or with null input tells the resampler that no more will come. A step may
    // take only part of the input, so the next starts after the frames already used.
    const auto convert = [&](const float* const* input, std::size_t frames) {
        std::size_t used = 0;
        while (true) {
            const float* const offset[] = {input ? input[0] + used : nullptr, input ? input[1] + used : nullptr};
            SoxrResampler::Step step;
            try {
                step = resampler->process(input ? offset : nullptr, frames - used, output, capacity);
            } catch (const std::exception&) {
                throw CaptureError("AVAudioConverter.convert");
            }
            used += step.inputUsed;
            // Kept outside the try, so an error thrown by the sink reaches the caller unchanged.
            if (step.outputWritten > 0) sink(left.data(), right.data(), static_cast<std::int64_t>(step.outputWritten));
            // A block is finished when all its input is taken; the final drain, having no input,
            // ends when a step writes nothing.
            if (input ? used >= frames : step.outputWritten == 0) return;
        }
    };
    while (!blocks.done()) {
        const std::int64_t frames = blocks.next();
        const float* const input[] = {blocks.left(), blocks.right()};
        convert(input, static_cast<std::size_t>(frames));
    }
    // Fetches the frames the resampler still holds; without it the end of the region would be
    // missing.
    convert(nullptr, 0);
}

}  // namespace

std::int64_t exportFadeFrames(double sampleRate) {
    // Rounded to whole frames: 44,100 Hz gives 132.3, so 132.
    return static_cast<std::int64_t>(std::round(sampleRate * 0.003));
}

void runExportRegionLoop(AudioFileReader& master, const ExportRegion& region, ExportProgress* progress,
                         std::stop_token cancel, const ExportSink& sink) {
    RegionBlocks blocks(master, region, progress, std::move(cancel));
    const double sourceRate = master.format().sampleRate;
    if (sourceRate == region.outputRate) {
        while (!blocks.done()) {
            const std::int64_t frames = blocks.next();
            sink(blocks.left(), blocks.right(), frames);
        }
        return;
    }
    runConverted(blocks, region, sourceRate, master.format().channels, sink);
}

}  // namespace kiv
