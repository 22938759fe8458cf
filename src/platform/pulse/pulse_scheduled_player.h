#pragma once

#include "platform/pulse/scheduled_player.h"
#include "platform/pulse/scheduled_queue.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace kiv {

class PulseConnection;

// The scheduled player over one PulseAudio playback stream on the default sink.
//
// Pieces are read and prepared on the caller's thread and queued under the main loop's lock; the
// stream's write callback (on the main loop's thread, lock held) only copies queued samples out, with
// the gain and the output volume applied, and writes silence when nothing is queued so that the
// stream, and with it the node's sample time, keeps running. The render time comes from the server's
// timing replies, asked for at every second write request while the server plays: frames written since
// play less what the server holds and less the sink's latency; the requests between carry the last
// measurement forward by the time since. A stream the server no longer takes from asks for nothing,
// and its render time stands still. A moved stream (a new default
// sink, the sink removed) or a stream that fails (the server gone) is a configuration change.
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

    // How often the server ran out of what this stream wrote (it then plays silence, and samples are
    // lost or heard late), and how many frames of silence the write callback had to put between pieces
    // because nothing was queued: both stay 0 on a healthy play.
    struct Health {
        int underruns = 0;
        std::int64_t starvedFrames = 0;
        int starvations = 0;
        std::optional<double> lowestCushion;  // seconds the server held at a request, at the least
    };
    Health health() const;

private:
    static void onState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onMoved(pa_stream* stream, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    static void onStarted(pa_stream* stream, void* self);
    void write(std::size_t bytes);
    void copyOut(float* out, std::int64_t frames);
    void completeTaken();
    void runConsumed();
    static void onTiming(pa_stream* stream, int success, void* self);
    void requestTiming();
    void noteRenderTime();
    void carryRenderTime();
    void noteCushion();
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
    ScheduledQueue queue_;
    std::vector<Completion> consumed_;  // handlers due once the write under way is done
    bool nodePlaying_ = false;
    std::int64_t nodeFrames_ = 0;  // frames written since play
    std::optional<RenderTime> renderTime_;
    std::optional<RenderTime> anchor_;  // the last measurement while the server played
    int requestsSinceMeasurement_ = 0;
    double latencyAtRender_ = 0;  // seconds from the last frame written to the one heard, at the anchor
    Health health_;
    std::int64_t silenceSinceItem_ = 0;
    bool filled_ = false;
    bool started_ = false;
    bool timingPending_ = false;
    pa_operation* timingOperation_ = nullptr;
    std::chrono::steady_clock::time_point timingSent_;
    std::uint64_t playEpoch_ = 0;  // a timing reply asked for before the last play or stop is stale
    std::uint64_t timingEpoch_ = 0;

    float gainDecibels_ = 0;
    bool bypass_ = false;
    std::atomic<float> linearGain_{1.0f};
    std::atomic<float> volume_{1.0f};
};

}  // namespace kiv
