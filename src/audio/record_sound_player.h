#pragma once

#include "audio/capture_control_queue.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv {

class PulseConnection;
class PulseRenderStream;

// Plays the start and stop cues: one worker synthesises each cue, wraps it as WAV bytes and plays
// them through a playback stream of its own, one cue at a time. Callers never wait. A cue's stream is
// kept until half a second after the cue's end, or until the next cue replaces it, so a cue always
// plays to its end and no stream feeds silence (and wakes the process) once nothing plays.
class RecordSoundPlayer final {
public:
    RecordSoundPlayer();
    explicit RecordSoundPlayer(PulseConnection& connection);
    ~RecordSoundPlayer();
    RecordSoundPlayer(const RecordSoundPlayer&) = delete;
    RecordSoundPlayer& operator=(const RecordSoundPlayer&) = delete;

    // The process's one player, made on first use.
    static RecordSoundPlayer& shared();

    // Synthesises the start (true) or stop cue for a list of `count` clips and plays it. Returns at
    // once; reports nothing, and plays nothing when the cue cannot be played.
    void play(bool start, int count);

    // For tests: cues that reached the sound server.
    int played() const { return played_.load(); }
    // Waits for the worker to finish what was asked before this call.
    void waitUntilIdle();

    // The samples of a 16-bit mono PCM WAV, or none when the bytes are not one.
    static std::optional<std::vector<float>> wavSamples(const QByteArray& wav);

private:
    void playNow(bool start, int count);

    PulseConnection& connection_;
    std::unique_ptr<PulseRenderStream> player_;
    std::uint64_t cue_ = 0;  // the cue `player_` plays; worker thread only
    std::atomic<int> played_{0};
    CaptureControlQueue worker_{"kiv-record-sounds"};  // last: its thread ends before the rest goes
};

}  // namespace kiv
