/*
 * Plays scheduled pieces against a sample clock that moves only inside `render`: each frame pulls
 * samples from the queue, and handlers run on the caller's thread as their pieces are used up.
 * `connect` belongs before any scheduling, since its channel count turns sample counts into frames
 * and sizes the output.
 */
#include "fake_scheduled_player.h"

#include "audio/exception_guard.h"

#include <cmath>

namespace kiv::test {

void FakeScheduledPlayer::connect(const PlaybackFormat& format) {
    if (failConnect) throw AudioEngineException("connect refused", QStringLiteral("the output is gone"));
    ++connects;
    format_ = format;
}

void FakeScheduledPlayer::scheduleSegment(AudioFileReader& file, std::int64_t start, std::int64_t frames,
                                          std::optional<CompletionType> type, Completion done) {
    scheduleBuffer(readSegment(file, start, frames), type, std::move(done));
}

void FakeScheduledPlayer::scheduleBuffer(std::vector<float> interleaved, std::optional<CompletionType> type,
                                         Completion done) {
    scheduledLengths.push_back(static_cast<std::int64_t>(interleaved.size()) / format_.channels);
    queue_.push(std::move(interleaved), format_.channels, type, std::move(done));
    completeTaken();
}

void FakeScheduledPlayer::play() {
    nodePlaying = true;
    sampleTime_ = 0;
}

void FakeScheduledPlayer::stop() {
    nodePlaying = false;
    queue_.clear();
    sampleTime_ = 0;
    lastRender_.reset();
}

// Pieces of no length complete as soon as they come up.
void FakeScheduledPlayer::completeTaken() {
    if (!nodePlaying) return;
    // Handlers are gathered first and run afterwards, so one that schedules another piece or calls
    // `stop` doesn't change the queue during the walk.
    std::vector<Completion> due;
    queue_.retireTaken(sampleTime_, due);
    for (auto& done : due) done();
}

void FakeScheduledPlayer::render(std::int64_t frames) {
    if (!running || !nodePlaying || stalled) return;
    // At -20 dB the factor is 0.1, and an output volume of 0.5 makes it 0.05; bypass drops the
    // gain but not the volume.
    const float linear = bypass ? 1.0f : std::pow(10.0f, gainDecibels / 20.0f);
    const auto channels = static_cast<std::size_t>(format_.channels);
    for (std::int64_t f = 0; f < frames; ++f) {
        completeTaken();
        output.resize(output.size() + channels, 0.0f);
        queue_.take(output.data() + output.size() - channels, 1, linear * outputVolume);
        ++sampleTime_;
    }
    completeTaken();
    // Names the last frame rendered, not the next: 480 frames after `play` give 479.
    lastRender_ = RenderTime{sampleTime_ - 1, clock_.now(), format_.sampleRate};
    queue_.completePlayedBack(sampleTime_);
}

}  // namespace kiv::test
