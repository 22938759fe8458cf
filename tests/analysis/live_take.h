#pragma once

#include "analysis/live_audio.h"
#include "support/build_paths.h"
#include "support/render_at_speed.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kiv::test {

// A committed chord-test render played `speed` times as fast, so at `speed` times its tempo, at 48 kHz.
inline std::vector<float> fixtureAtSpeed(const QString& file, double speed) {
    return renderAtSpeed(kiv::test::sourcePath("tests/chord/fixtures/") + file, speed, 48000);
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
