#pragma once

#include "platform/scheduled_player.h"
#include "platform/scheduled_queue.h"

#include <stdexcept>
#include <vector>

namespace kiv::test {

// An engine that renders only when the test says so, in virtual time: `render` takes frames from the
// scheduled pieces in order (silence when there are none), runs their handlers the way a real output
// would, and keeps what it rendered in `output`.
class FakeScheduledPlayer final : public ScheduledPlayer {
public:
    explicit FakeScheduledPlayer(Clock& clock) : clock_(clock) {}

    void connect(const PlaybackFormat& format) override;
    void prepare() override { prepared = true; }
    void start() override { running = true; }
    void pause() override { running = false; }
    bool isRunning() const override { return running; }
    void setMaximumFramesPerRender(int frames) override { maximumFrames = frames; }
    void setConfigurationChangeHandler(std::function<void()> handler) override { configurationChanged_ = std::move(handler); }

    void scheduleSegment(AudioFileReader& file, std::int64_t start, std::int64_t frames,
                         std::optional<CompletionType> type, Completion done) override;
    void scheduleBuffer(std::vector<float> interleaved, std::optional<CompletionType> type, Completion done) override;
    void play() override;
    void stop() override;
    std::optional<RenderTime> lastRenderTime() const override { return lastRender_; }

    void setGain(float decibels) override { gainDecibels = decibels; }
    float gain() const override { return gainDecibels; }
    void setBypass(bool on) override { bypass = on; }
    void setOutputVolume(float volume) override { outputVolume = volume; }
    double presentationLatency() const override { return 0.0; }

    // Renders `frames` frames when running and playing; a stalled engine renders nothing.
    void render(std::int64_t frames);
    void changeConfiguration() const {
        if (configurationChanged_) configurationChanged_();
    }

    int channels() const { return format_.channels; }
    std::size_t scheduledCount() const { return queue_.size(); }

    std::vector<float> output;  // everything rendered while the node played, interleaved
    std::vector<std::int64_t> scheduledLengths;
    bool running = false;
    bool prepared = false;
    bool nodePlaying = false;
    bool stalled = false;
    bool failConnect = false;
    int connects = 0;
    int maximumFrames = 0;
    float gainDecibels = 0;
    bool bypass = false;
    float outputVolume = 1;

private:
    void completeTaken();

    Clock& clock_;
    PlaybackFormat format_;
    ScheduledQueue queue_;
    std::int64_t sampleTime_ = 0;
    std::optional<RenderTime> lastRender_;
    std::function<void()> configurationChanged_;
};

}  // namespace kiv::test
