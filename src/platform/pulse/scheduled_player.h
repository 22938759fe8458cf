#pragma once

#include "platform/core/clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kiv {

class AudioFileReader;

// The format a player is connected with: float samples, interleaved.
struct PlaybackFormat {
    double sampleRate = 48000;
    int channels = 2;
    bool operator==(const PlaybackFormat&) const = default;
};

// When a scheduled piece's completion handler runs: once its last frame has been taken for rendering
// (consumed), or once its last frame has been heard (played back).
enum class CompletionType { dataConsumed, dataPlayedBack };

// The node's sample time of the frame heard at `hostTime` (monotonic, the clock of Clock::now()).
struct RenderTime {
    std::int64_t sampleTime = 0;
    Clock::TimePoint hostTime{};
    double sampleRate = 48000;
};

// An output engine with one player node, a gain stage and a main mixer, the way the clip player uses
// them. All calls come from one thread (the main thread); completion and configuration handlers run on
// the engine's own thread and must do nothing there but hand work over.
//
// The node plays scheduled pieces back to back in schedule order. Its sample time starts at 0 when it
// is played, runs on while it plays (also through silence when nothing is scheduled), and is reset by
// stop, which also drops every piece not yet played without running their handlers.
class ScheduledPlayer {
public:
    using Completion = std::function<void()>;

    virtual ~ScheduledPlayer() = default;

    // Engine life cycle. Failures of the sound server throw PlatformError (domain "pulse"). pause stops
    // rendering and keeps everything else.
    virtual void connect(const PlaybackFormat& format) = 0;
    virtual void prepare() = 0;
    virtual void start() = 0;
    virtual void pause() = 0;
    virtual bool isRunning() const = 0;
    virtual void setMaximumFramesPerRender(int frames) = 0;
    // Runs on the engine's thread for every change of the output under a connected engine (device
    // moved, removed or failed): the engine may no longer render.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;

    // The player node. Segments are read from the file on the calling thread, before this returns; a
    // read error, or a file that ends before the segment does, throws.
    virtual void scheduleSegment(AudioFileReader& file, std::int64_t start, std::int64_t frames,
                                 std::optional<CompletionType> type, Completion done) = 0;
    virtual void scheduleBuffer(std::vector<float> interleaved, std::optional<CompletionType> type,
                                Completion done) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    // None until the node plays and its first frames have been rendered.
    virtual std::optional<RenderTime> lastRenderTime() const = 0;

    // The gain stage: a global gain in decibels, skipped while bypassed.
    virtual void setGain(float decibels) = 0;
    virtual float gain() const = 0;
    virtual void setBypass(bool bypass) = 0;

    // The main mixer's output volume (0...1) and the output's latency in seconds.
    virtual void setOutputVolume(float volume) = 0;
    virtual double presentationLatency() const = 0;
};

// Frames [start, start + frames) of the file, interleaved; throws CaptureError("sf_readf_float") when
// the file ends before them (it was cut short or changed since it was opened).
std::vector<float> readSegment(AudioFileReader& file, std::int64_t start, std::int64_t frames);

}  // namespace kiv
