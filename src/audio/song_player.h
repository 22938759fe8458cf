#pragma once

#include "audio/song_clock.h"
#include "audio/song_track.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kiv {

class PulseConnection;
class PulseRenderStream;

// The demo song: decoded from the application's resource, converted to the output's rate and played
// through a playback stream of its own, whose render callback advances the song clock. The clock
// only moves while `clock().running` is set (the model sets it at the take's first audio), so the
// mixer, which reads the clock through a SongTrack, mixes in exactly the frames that were heard.
//
// Calls block while the song decodes or the stream connects: not on the main thread. They may come
// from any thread; one lock serialises them.
class SongPlayer final {
public:
    static constexpr float gain = 0.8912509f;  // −1 dB
    static constexpr auto resourceName = "salt-and-glass-loop.m4a";

    SongPlayer();
    explicit SongPlayer(PulseConnection& connection);
    // A song file of the caller's; none stands for a missing resource.
    SongPlayer(PulseConnection& connection, std::optional<QString> songPath);
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    // Plays the song (silent until the clock runs); nothing when it already plays. Throws CaptureError.
    void start();
    // Stops the song and frees its samples; the position and the decoded song stay.
    void stop();
    bool isPlaying() const;
    void setMuted(bool muted);

    // The song decoded and converted to `rate`, from the cache when last converted to the same rate.
    // Throws CaptureError.
    std::vector<float> convertedSamples(double rate);
    // How many times the song was decoded (the cache's misses).
    int decodes() const;

    SongClock& clock() { return *clock_; }
    // A track of the song at `rate` whose phase reads this player's clock.
    SongTrack track(std::vector<float> samples, double rate) const;

    // The resource's path, or none when the application carries no song.
    static std::optional<QString> songURL();
    // Interleaved stereo float at `rate`, scaled by `gain`. Throws CaptureError.
    static std::vector<float> decodeSong(const std::optional<QString>& path, double rate);

private:
    std::vector<float> convertedLocked(double rate);

    PulseConnection& connection_;
    std::optional<QString> songPath_;
    std::shared_ptr<SongClock> clock_ = std::make_shared<SongClock>();
    mutable std::recursive_mutex lock_;
    std::optional<std::pair<double, std::vector<float>>> converted_;
    int decodes_ = 0;
    bool muted_ = false;
    std::unique_ptr<PulseRenderStream> stream_;
    std::vector<float> left_;
    std::vector<float> right_;
};

}  // namespace kiv
