#pragma once

#include "platform/pulse/scheduled_player.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace kiv {

// The pieces scheduled on a player node, in schedule order, and the completion handlers they owe. A
// piece leaves the queue once its last frame has been taken for rendering (a piece of no frames as
// soon as it comes up): its consumed handler is then due, its played-back handler once the render
// position reaches the node's sample time that followed its last frame.
class ScheduledQueue final {
public:
    using Completion = ScheduledPlayer::Completion;

    void push(std::vector<float> interleaved, int channels, std::optional<CompletionType> type, Completion done);
    // Copies up to `frames` frames of the front piece into `out`, scaled by `factor`; how many were copied
    // (0 when nothing is queued).
    std::int64_t take(float* out, std::int64_t frames, float factor);
    // Retires the front pieces whose every frame was taken, `sampleTime` being the node's sample time
    // after their last frame; their consumed handlers are appended to `due`.
    void retireTaken(std::int64_t sampleTime, std::vector<Completion>& due);
    // Runs the played-back handlers of retired pieces whose end was heard by `sampleTime`.
    void completePlayedBack(std::int64_t sampleTime);
    // Drops every piece and every handler still owed without running them.
    void clear();

    bool empty() const { return pieces_.empty(); }
    std::size_t size() const { return pieces_.size(); }
    bool awaitsPlayback() const { return !playedBack_.empty(); }

private:
    struct Piece {
        std::vector<float> samples;
        int channels = 1;
        std::int64_t frames = 0;
        std::int64_t taken = 0;
        std::optional<CompletionType> type;
        Completion done;
    };
    struct PlayedBack {
        std::int64_t endTime;
        Completion done;
    };

    std::deque<Piece> pieces_;
    std::vector<PlayedBack> playedBack_;
};

}  // namespace kiv
