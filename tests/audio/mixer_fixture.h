/*
 * Lets a test drive a Mixer without a real clock or capture source. Frames put into the system
 * ring wait there until a tick advances the virtual time and drains the mixer, whose callbacks
 * record log lines, failures, levels and first-frame calls in the rig.
 */
#pragma once

#include "audio/capture_ring.h"
#include "audio/mixer.h"
#include "support/temp_home.h"
#include "take_file_fixture.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace kiv::test {

// A mixer over a real take file and rings that the test fills, ticked by hand in virtual time.
struct MixerRig {
    // Without a writer, a real take file is created in the scratch directory. The callbacks hold
    // this rig's address, so it must stay where it was built.
    explicit MixerRig(double rate = 48000, std::unique_ptr<TakeFileWriter> writer = nullptr)
        : rate(rate),
          system(std::make_shared<CaptureRing>(2, 4, 96000)),
          mixer(writer ? std::move(writer) : TakeFileWriter::create(path(), rate), rate, system,
                CaptureLog([this](const QString& line) { lines << line; }), [this] { ++firstFrames; },
                [this](const QString& message) { failures << message; }, [this] { return now; },
                [this](float level) { levels.push_back(level); }) {}

    QString path() const { return dir.file("take.caf"); }

    // Offers frames to the system ring as the capture source would.
    void capture(const std::vector<float>& frames) {
        KIVRingBufferWrite(system->pointer(), frames.data(), static_cast<std::uint32_t>(frames.size() / 2));
    }
    // One 20 ms tick.
    void tick(double seconds = 0.02) {
        // Time moves before the drain, so the mixer sees the end of the tick.
        now += seconds;
        mixer.drain();
    }
    bool logged(const QString& start) const {
        for (const auto& line : lines)
            if (line.startsWith(start)) return true;
        return false;
    }

    ScratchDir dir;
    double rate;
    double now = 100;
    QStringList lines;
    int firstFrames = 0;
    QStringList failures;
    std::vector<float> levels;
    std::shared_ptr<CaptureRing> system;
    // Declared last: its initializer needs the directory and ring already built, and it is
    // destroyed before the members its callbacks write to.
    Mixer mixer;
};

inline std::vector<float> constantFrames(std::int64_t frames, float left, float right) {
    std::vector<float> samples(2 * static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        samples[2 * i] = left;
        samples[2 * i + 1] = right;
    }
    return samples;
}

}  // namespace kiv::test
