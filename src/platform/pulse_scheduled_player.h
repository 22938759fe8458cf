#pragma once

#include "platform/scheduled_player.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <deque>
#include <vector>

namespace kiv {

class PulseConnection;

// The scheduled player over one PulseAudio playback stream on the default sink.
//
// Pieces are read and prepared on the caller's thread and queued under the main loop's lock; the
// stream's write callback (on the main loop's thread, lock held) only copies queued samples out, with
// the gain and the output volume applied, and writes silence when nothing is queued so that the
// stream, and with it the node's sample time, keeps running. The render time is taken in the write
// callback: frames written since play less the stream's latency. A moved stream (a new default sink,
// the sink removed) or a stream that fails (the server gone) is a configuration change.
// "Running" is the stream uncorked; pause corks it.
class PulseScheduledPlayer final : public ScheduledPlayer {
public:
    explicit PulseScheduledPlayer(PulseConnection& connection);
    ~PulseScheduledPlayer() override;
    PulseScheduledPlayer(const PulseScheduledPlayer&) = delete;
    PulseScheduledPlayer& operator=(const PulseScheduledPlayer&) = delete;

    void connect(const PlaybackFormat& format) override;
    void prepare() override;
    void start() override;
    void pause() override;
    bool isRunning() const override;
    void setMaximumFramesPerRender(int frames) override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    void scheduleSegment(AudioFileReader& file, std::int64_t start, std::int64_t frames,
                         std::optional<CompletionType> type, Completion done) override;
    void scheduleBuffer(std::vector<float> interleaved, std::optional<CompletionType> type, Completion done) override;
    void play() override;
    void stop() override;
    std::optional<RenderTime> lastRenderTime() const override;

    void setGain(float decibels) override;
    float gain() const override { return gainDecibels_; }
    void setBypass(bool bypass) override;
    void setOutputVolume(float volume) override;
    double presentationLatency() const override;

    // The sink-input index of the stream, for tests that look for it on the server; none unconnected.
    std::optional<std::uint32_t> streamIndex() const;

private:
    struct Item {
        std::vector<float> samples;
        std::int64_t frames = 0;
        std::int64_t taken = 0;
        std::optional<CompletionType> type;
        Completion done;
    };
    struct PlayedBack {
        std::int64_t endTime;
        Completion done;
    };

    static void onState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onMoved(pa_stream* stream, void* self);
    void write(std::size_t bytes);
    void copyOut(float* out, std::int64_t frames);
    void completeTaken();
    void noteRenderTime();
    void configurationChanged();
    void disconnectLocked();
    void corkLocked(bool cork);
    void flushLocked();
    [[noreturn]] void fail(const char* call) const;
    void applyGain();

    PulseConnection& connection_;
    pa_stream* stream_ = nullptr;
    PlaybackFormat format_;
    bool running_ = false;
    bool disconnecting_ = false;
    std::function<void()> configurationHandler_;
    int maximumFrames_ = 4096;

    // Touched with the main loop's lock held.
    std::deque<Item> queue_;
    std::vector<PlayedBack> awaitingPlayback_;
    bool nodePlaying_ = false;
    std::int64_t nodeFrames_ = 0;  // frames written since play
    std::optional<RenderTime> renderTime_;

    float gainDecibels_ = 0;
    bool bypass_ = false;
    std::atomic<float> linearGain_{1.0f};
    std::atomic<float> volume_{1.0f};
};

}  // namespace kiv
