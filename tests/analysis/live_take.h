#pragma once

#include "analysis/chord_analysis.h"
#include "analysis/live_audio.h"
#include "platform/soxr_resampler.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kiv::test {

// A committed chord-test render played `speed` times as fast, so at `speed` times its tempo, at 48 kHz.
inline std::vector<float> renderAtSpeed(const QString& file, double speed) {
    const QString path = QStringLiteral(KIV_TEST_SOURCE_DIR "/chord/fixtures/") + file;
    const ChordAnalysis::Region region = ChordAnalysis::readRegion(path, ChordAnalysis::regionChunkFrames, 0, 1);
    SoxrResampler converter(ChordAnalysis::analysisRate * speed, 48000, 1);
    std::vector<float> out(static_cast<std::size_t>(static_cast<double>(region.samples.size()) * 3 / speed) + 8192);
    const float* in = region.samples.data();
    float* o = out.data();
    std::size_t written = converter.process(&in, region.samples.size(), &o, out.size()).outputWritten;
    for (std::size_t more = 1; more > 0; written += more) {
        float* tail = out.data() + written;
        more = converter.process(nullptr, 0, &tail, out.size() - written).outputWritten;
    }
    out.resize(written);
    return out;
}

// A take of `mono`, looped, fed to a live buffer at 48 kHz in the mixer's 20 ms stereo blocks.
class LiveTake {
public:
    static constexpr int rate = 48000;

    explicit LiveTake(std::vector<float> mono) : mono_(std::move(mono)) {}

    // Feeds blocks until `untilSound` samples of sound are kept.
    void feedUntil(std::int64_t untilSound) {
        constexpr std::int64_t block = rate / 50;
        std::vector<float> stereo(2 * block);
        while (live->total() < untilSound) {
            for (std::int64_t i = 0; i < block; ++i) {
                const float s = mono_[static_cast<std::size_t>((at_ + i) % static_cast<std::int64_t>(mono_.size()))];
                stereo[static_cast<std::size_t>(2 * i)] = stereo[static_cast<std::size_t>(2 * i + 1)] = s;
            }
            live->append(stereo.data(), block);
            at_ += block;
        }
    }

    std::shared_ptr<LiveAudio> live = std::make_shared<LiveAudio>(rate);

private:
    std::vector<float> mono_;
    std::int64_t at_ = 0;
};

}  // namespace kiv::test
