// What the clip player does when the output changes under a play or stops rendering: the engine is
// thrown away, a fresh one is made and the clip restarts where it was heard.
#include "audio/clip_player.h"

#include "diagnostics/diagnostics_log.h"
#include "platform/core/log_category.h"

#include <QMetaObject>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto outputChangeWindow = 2s;
constexpr std::size_t outputChangesFollowed = 3;
constexpr auto stallLook = 250ms;
constexpr auto stallLimit = 2s;

}  // namespace

void ClipPlayer::observeConfiguration() {
    const auto serial = engineSerial_;
    engine_->setConfigurationChangeHandler([this, serial] {
        QMetaObject::invokeMethod(this, [this, serial] { outputChanged(serial); }, Qt::QueuedConnection);
    });
}

void ClipPlayer::freshEngine() {
    cancelTimer(idleTask_);
    engine_->pause();
    engine_ = makeEngine_();
    ++engineSerial_;
    hasGainStage_ = false;
    outputReady_ = false;
    connectedFormat_.reset();
    observeConfiguration();
}

double ClipPlayer::heardPosition() {
    if (const auto frame = playedFrame()) return static_cast<double>(*frame - inPoint_) / rate_;
    return startPosition_;
}

void ClipPlayer::outputChanged(std::uint64_t engineSerial) {
    if (engineSerial != engineSerial_) return;  // a change of an engine already thrown away
    if (!isPlaying_ || !current_) {
        freshEngine();
        return;
    }
    const auto now = clock_.now();
    while (!outputChanges_.empty() && now - outputChanges_.front() >= outputChangeWindow) outputChanges_.pop_front();
    outputChanges_.push_back(now);
    const double heard = heardPosition();
    const bool loop = looping_;
    consoleLine(QString::asprintf("the output changed mid-play at %.3f s (%d in 2 s): carrying on", heard,
                                  static_cast<int>(outputChanges_.size())));
    stop();
    freshEngine();
    if (outputChanges_.size() > outputChangesFollowed) {
        outputChanges_.clear();
        if (onFinished) onFinished();
        return;
    }
    ++outputRestarts_;
    restart(heard, loop, recoveries_);
}

// Plays the last play's clip again from `from`; `keptRecoveries` becomes the play's count of stall
// recoveries (a play resets it).
void ClipPlayer::restart(double from, bool loop, int keptRecoveries) {
    const CurrentPlay last = *current_;
    try {
        play(last.recording, from, last.end, loop);
    } catch (const std::exception& error) {
        consoleLine(QStringLiteral("playback couldn't carry on: %1").arg(describe(error)));
        if (onFinished) onFinished();
        return;
    }
    recoveries_ = keptRecoveries;
    // Heard at the very end, nothing is left to restart: the play is over.
    if (!isPlaying_ && onFinished) onFinished();
}

void ClipPlayer::startStallWatch() {
    cancelTimer(stallWatch_);
    watchStall(generation_, clock_.now(), std::nullopt);
}

// No new played frame for 2 s, looked at every 0.25 s; a render that never starts counts too.
void ClipPlayer::watchStall(int generation, Clock::TimePoint since, std::optional<std::int64_t> lastFrame) {
    stallWatch_ = clock_.schedule(stallLook, this, [this, generation, since, lastFrame] {
        stallWatch_.reset();
        if (generation != generation_ || !isPlaying_ || finishing_) return;
        const auto frame = playedFrame();
        if (frame != lastFrame) {
            watchStall(generation, clock_.now(), frame);
        } else if (clock_.now() - since >= stallLimit) {
            recoverFromStall();
        } else {
            watchStall(generation, since, lastFrame);
        }
    });
}

void ClipPlayer::recoverFromStall() {
    if (!isPlaying_ || !current_) return;
    const double heard = heardPosition();
    const bool loop = looping_;
    const QString text = QString::asprintf("stalled at %.3f s (fresh engines so far: %d)", heard, recoveries_);
    consoleLine(QStringLiteral("playback ") + text);
    DiagnosticsLog::shared().log(QStringLiteral("[player] ") + text, clock_.wallNow());
    stop();
    freshEngine();
    if (recoveries_ <= 0) {
        ++outputRestarts_;
        restart(heard, loop, recoveries_ + 1);
        return;
    }
    recoveries_ = 0;
    if (onFinished) onFinished();
    if (onFailed) onFailed();
}

}  // namespace kiv
