/*
 * Holds scheduled pieces in order, hands out their samples in portions and sorts their handlers by
 * when they fall due. After take, the caller has to call retireTaken, because a spent piece left
 * at the front makes take return 0. Played-back handlers outlive their piece until
 * completePlayedBack reaches their end time.
 */
#include "platform/pulse/scheduled_queue.h"

#include <algorithm>

namespace kiv {

void ScheduledQueue::push(std::vector<float> interleaved, int channels, std::optional<CompletionType> type,
                          Completion done) {
    // A channel count below 1 counts as 1, which keeps the division defined. Seven samples at two
    // channels make 3 frames.
    const int width = std::max(channels, 1);
    const auto frames = static_cast<std::int64_t>(interleaved.size()) / width;
    pieces_.push_back(Piece{std::move(interleaved), width, frames, 0, type, std::move(done)});
}

std::int64_t ScheduledQueue::take(float* out, std::int64_t frames, float factor) {
    if (pieces_.empty()) return 0;
    auto& piece = pieces_.front();
    const std::int64_t count = std::min(frames, piece.frames - piece.taken);
    const float* from = piece.samples.data() + piece.taken * piece.channels;
    for (std::int64_t i = 0; i < count * piece.channels; ++i) out[i] = from[i] * factor;
    piece.taken += count;
    return count;
}

void ScheduledQueue::retireTaken(std::int64_t sampleTime, std::vector<Completion>& due) {
    while (!pieces_.empty() && pieces_.front().taken >= pieces_.front().frames) {
        Piece piece = std::move(pieces_.front());
        pieces_.pop_front();
        if (!piece.done || !piece.type) continue;
        if (*piece.type == CompletionType::dataConsumed) due.push_back(std::move(piece.done));
        else playedBack_.push_back({sampleTime, std::move(piece.done)});
    }
}

void ScheduledQueue::completePlayedBack(std::int64_t sampleTime) {
    if (playedBack_.empty()) return;
    std::vector<PlayedBack> waiting;
    // Handlers run off a local list, so one that adds entries to playedBack_ does not disturb the
    // loop.
    waiting.swap(playedBack_);
    for (auto& entry : waiting) {
        if (entry.endTime <= sampleTime) entry.done();
        else playedBack_.push_back(std::move(entry));
    }
}

void ScheduledQueue::clear() {
    pieces_.clear();
    playedBack_.clear();
}

}  // namespace kiv
