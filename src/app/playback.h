#pragma once

#include "app/app_model_types.h"
#include "app/model_task.h"
#include "platform/core/clock.h"

#include <QObject>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace kiv {

class AppModel;

// Playing the selected clip (AppModel.playback): play, pause, stop, the Space key, seeking, the loop,
// and a chord played alone. The clip player does the sound; this follows it every 33 ms on the model's
// clock and keeps the playing state, the chord under the playhead and the loop's passes.
class Playback final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
    // Playing, a chord set, or a position other than 0.
    Q_PROPERTY(bool isActive READ isActive NOTIFY stateChanged)
    // The chord under the playhead while active, or null.
    Q_PROPERTY(QVariant playheadChord READ playheadChordForViews NOTIFY playheadChordChanged)
    Q_PROPERTY(int loopPasses READ loopPasses NOTIFY loopPassesChanged)

public:
    // The last press of the Space key.
    struct LastSpace {
        Clock::TimePoint at;
        std::optional<QUuid> clip;
        bool startedAtStart = false;
    };

    explicit Playback(AppModel& model);

    const PlaybackState& state() const { return state_; }
    void setState(const PlaybackState& state);
    bool isPlaying() const { return state_.isPlaying; }
    bool isActive() const { return state_.isActive; }
    std::optional<int> playheadChord() const { return playheadChord_; }
    void setPlayheadChord(std::optional<int> chord);
    QVariant playheadChordForViews() const;
    int loopPasses() const { return loopPasses_; }
    void countLoopPass();
    const std::optional<LastSpace>& lastSpace() const { return lastSpace_; }
    // Whether the playhead follow runs (from a play until a stop, a pause or a failed start).
    bool isFollowing() const { return follow_.has_value(); }

    PlaybackReport current() const;
    void apply(const PlaybackReport& report);
    // Seconds into the kept region to draw at `now`, paced between player reports.
    double displayedPosition(Clock::TimePoint now);

    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void togglePlay();
    // Cancels the follow, stops the player and reports idle at 0.
    Q_INVOKABLE void stop();
    // Moves the playhead to a fraction of the whole clip, within the kept region.
    Q_INVOKABLE void seek(double fraction);
    void handleSpaceKey(Clock::TimePoint at);
    Q_INVOKABLE void handleSpaceKey();  // pressed now
    Q_INVOKABLE void playChord(int index);
    Q_INVOKABLE void toggleLoop();

Q_SIGNALS:
    void stateChanged();
    void playheadChordChanged();
    void loopPassesChanged();

private:
    // One pass of the playhead follow; false when the follow is over.
    bool followPass();
    void finished();
    void failed();

    AppModel& model_;
    PlaybackState state_;
    std::optional<int> playheadChord_;
    int loopPasses_ = 0;
    std::optional<ModelTask> follow_;
    std::optional<LastSpace> lastSpace_;
};

}  // namespace kiv
