#pragma once

#include "analysis/live_audio.h"
#include "audio/capture_ring.h"
#include "audio/mic_alignment.h"
#include "audio/mixer_queue.h"
#include "audio/song_track.h"
#include "diagnostics/capture_log.h"
#include "platform/take_file_writer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kiv {

// The only writer of a take file. Every 20 ms, on its own queue, it drains the system ring in chunks
// of at most 4096 frames, adds the microphone (held in step with the system audio by MicAlignment)
// and the demo song, writes the chunk, reports levels twelve times a second and feeds the live-audio
// buffer. When the output sends nothing for 0.5 s the take goes on in silence, so its length follows
// the clock.
//
// Every field is touched only on the queue. A tick allocates nothing: the chunk and the microphone
// scratch are sized once. The rings are only read, so producers never wait for the mixer.
class Mixer final {
public:
    struct Result {
        std::int64_t frames = 0;
        double sampleRate = 0;
        std::optional<std::pair<std::int64_t, std::int64_t>> songFrames;  // [start, end) take frames
        bool operator==(const Result&) const = default;
    };
    using Clock = std::function<double()>;  // monotonic seconds

    static constexpr std::uint32_t chunkFrames = 4096;

    // Throws PlatformError when the file cannot be created, CaptureError "sample rate" for a rate no
    // take can have.
    Mixer(const QString& path, double sampleRate, std::shared_ptr<CaptureRing> ring, CaptureLog log,
          std::function<void()> onFirstFrames, std::function<void(const QString&)> onWriteFailed, Clock clock,
          std::function<void(float)> onBar);
    Mixer(std::unique_ptr<TakeFileWriter> file, double sampleRate, std::shared_ptr<CaptureRing> ring, CaptureLog log,
          std::function<void()> onFirstFrames, std::function<void(const QString&)> onWriteFailed, Clock clock,
          std::function<void(float)> onBar);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Before start.
    void attachMic(std::shared_ptr<CaptureRing> ring, std::function<void()> silent, double latency);
    void setSong(std::optional<SongTrack> song);

    void start();  // the 20 ms tick on the queue's steady timer
    void setPaused(bool paused);
    // One tick now, on the queue; the timer's handler. Tests drive the mixer with it in virtual time.
    void drain();
    // Final tick, silence up to the minimum length, file closed.
    Result finish(double minimumSeconds);
    // Closes the file as it is: no final tick, no silence.
    void cancel();

    std::shared_ptr<LiveAudio> live() const { return live_; }
    // How the microphone followed its clock so far; none without one. On the queue.
    std::optional<MicAlignment::Figures> micFigures();
    double sampleRate() const { return sampleRate_; }

private:
    void tick();
    void noteArrival(double now, std::uint32_t frames);
    void skipSystem(std::uint32_t frames);
    // A late microphone holds the system audio back when `waitForMic`.
    std::uint32_t drainRing(std::uint32_t hold, std::int64_t extra, bool waitForMic = true);
    void writeSilence(std::int64_t frames);
    void process(std::uint32_t n, std::int64_t backlog);
    void mixSong(std::uint32_t n, std::int64_t backlog);
    void meterFirstSecond(std::uint32_t n);
    void measureLevel(std::uint32_t n);
    void failWrite(const QString& description);
    std::int64_t padWithSilence(std::int64_t target);
    Result finishOnQueue(double minimumSeconds);

    std::uint32_t systemHold() const;  // the system audio frames kept waiting for the microphone
    std::int64_t framesOf(double seconds) const;  // truncated
    static std::int64_t milliseconds(double seconds);

    std::shared_ptr<CaptureRing> ring_;
    std::optional<MicAlignment> mic_;
    std::optional<SongTrack> song_;
    std::optional<std::int64_t> songPosition_;
    std::optional<std::int64_t> songStartFrame_;
    std::optional<std::int64_t> songEndFrame_;
    CaptureLog log_;
    double sampleRate_;
    std::function<void(float)> onBar_;
    std::function<void()> onFirstFrames_;
    std::function<void(const QString&)> onWriteFailed_;
    Clock clock_;
    bool writeFailed_ = false;
    std::shared_ptr<LiveAudio> live_;
    std::unique_ptr<TakeFileWriter> file_;
    std::vector<float> chunk_;  // chunkFrames interleaved stereo frames
    bool paused_ = false;
    std::int64_t framesWritten_ = 0;
    std::int64_t framesPerBar_;
    float barPeak_ = 0;
    std::int64_t barFrames_ = 0;
    std::int64_t framesSeen_ = 0;
    float firstSecondPeak_ = 0;
    bool systemIdle_ = false;
    std::optional<double> lastArrival_;
    double coveredUntil_ = 0;  // clock time up to which the frames that arrived reach
    std::uint32_t lastPending_ = 0;
    double lastDrain_ = 0;
    std::int64_t silenceOwed_ = 0;  // silence still to write once a late microphone comes

    MixerQueue queue_;  // last: its thread stops before any field above goes away
};

}  // namespace kiv
