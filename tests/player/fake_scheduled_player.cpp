#include "fake_scheduled_player.h"

#include "audio/exception_guard.h"

#include <cmath>

namespace kiv::test {

void FakeScheduledPlayer::connect(const PlaybackFormat& format) {
    if (failConnect) throw AudioEngineException("connect refused", QStringLiteral("the output is gone"));
    format_ = format;
}

void FakeScheduledPlayer::scheduleSegment(AudioFileReader& file, std::int64_t start, std::int64_t frames,
                                          std::optional<CompletionType> type, Completion done) {
    scheduleBuffer(readSegment(file, start, frames), type, std::move(done));
}

void FakeScheduledPlayer::scheduleBuffer(std::vector<float> interleaved, std::optional<CompletionType> type,
                                         Completion done) {
    const auto frames = static_cast<std::int64_t>(interleaved.size()) / format_.channels;
    scheduledLengths.push_back(frames);
    queue_.push_back(Item{std::move(interleaved), frames, 0, type, std::move(done)});
    completeTaken();
}

void FakeScheduledPlayer::play() {
    nodePlaying = true;
    sampleTime_ = 0;
}

void FakeScheduledPlayer::stop() {
    nodePlaying = false;
    queue_.clear();
    awaitingPlayback_.clear();
    sampleTime_ = 0;
    lastRender_.reset();
}

// Pieces of no length complete as soon as they come up.
void FakeScheduledPlayer::completeTaken() {
    if (!nodePlaying) return;
    while (!queue_.empty() && queue_.front().taken >= queue_.front().frames) {
        Item item = std::move(queue_.front());
        queue_.pop_front();
        if (item.type == CompletionType::dataConsumed && item.done) item.done();
        if (item.type == CompletionType::dataPlayedBack && item.done)
            awaitingPlayback_.push_back({sampleTime_, std::move(item.done)});
    }
}

void FakeScheduledPlayer::render(std::int64_t frames) {
    if (!running || !nodePlaying || stalled) return;
    const float linear = bypass ? 1.0f : std::pow(10.0f, gainDecibels / 20.0f);
    const int channels = format_.channels;
    for (std::int64_t f = 0; f < frames; ++f) {
        completeTaken();
        if (queue_.empty()) {
            for (int c = 0; c < channels; ++c) output.push_back(0.0f);
        } else {
            auto& item = queue_.front();
            for (int c = 0; c < channels; ++c)
                output.push_back(item.samples[static_cast<std::size_t>(item.taken * channels + c)] * linear * outputVolume);
            ++item.taken;
        }
        ++sampleTime_;
    }
    completeTaken();
    lastRender_ = RenderTime{sampleTime_ - 1, clock_.now(), format_.sampleRate};
    auto due = std::move(awaitingPlayback_);
    awaitingPlayback_.clear();
    for (auto& waiting : due) {
        if (waiting.endTime <= sampleTime_) waiting.done();
        else awaitingPlayback_.push_back(std::move(waiting));
    }
}

}  // namespace kiv::test
