#pragma once

#include "app/app_model_types.h"
#include "app/model_task.h"
#include "app/take_start.h"
#include "audio/capture_target.h"
#include "diagnostics/usage/usage_how.h"
#include "platform/core/clock.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kiv {

class AppModel;
class LiveAudio;
class LiveReader;
class Recorder;
class SerialQueue;
class SongPlayer;
struct LiveKey;
struct LiveTempo;

// Recording a take (AppModel.take): starting it, with the demo song or without, pausing, discarding,
// and finishing it into a clip, and the marks of a clip that has just landed. The recorder and the song
// player run on the take queue, one run after another; results come back on the main thread.
class TakeSession final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY currentChanged)
    Q_PROPERTY(QString justAddedID READ justAddedIDText NOTIFY justAddedIDChanged)
    Q_PROPERTY(QString landedID READ landedIDText NOTIFY landedIDChanged)
    Q_PROPERTY(int recordingStarts READ recordingStarts NOTIFY recordingStartsChanged)
    Q_PROPERTY(int recordingStops READ recordingStops NOTIFY recordingStopsChanged)
    Q_PROPERTY(bool isFinishingTake READ isFinishingTake NOTIFY isFinishingTakeChanged)
    Q_PROPERTY(bool othersPlayedDuringTake READ othersPlayedDuringTake NOTIFY othersPlayedDuringTakeChanged)

public:
    explicit TakeSession(AppModel& model);
    // Waits for the take queue's runs before the recorder and the song player go.
    ~TakeSession() override;
    TakeSession(const TakeSession&) = delete;
    TakeSession& operator=(const TakeSession&) = delete;

    // The take under way.
    const std::optional<AppTake>& current() const { return current_; }
    void setCurrent(std::optional<AppTake> take);
    // Changes the take under way in place (always notifies); nothing without a take.
    void updateCurrent(const std::function<void(AppTake&)>& change);
    bool isRecording() const { return current_.has_value(); }
    // Whether the take under way is the one with this id.
    bool isCurrent(const QUuid& takeID) const { return current_ && current_->id == takeID; }
    const std::optional<QUuid>& justAddedID() const { return justAddedID_; }
    void setJustAddedID(std::optional<QUuid> id);
    const std::optional<QUuid>& landedID() const { return landedID_; }
    void setLandedID(std::optional<QUuid> id);
    QString justAddedIDText() const;
    QString landedIDText() const;
    int recordingStarts() const { return recordingStarts_; }
    int recordingStops() const { return recordingStops_; }
    bool isFinishingTake() const { return isFinishingTake_; }
    bool othersPlayedDuringTake() const { return othersPlayedDuringTake_; }
    const CaptureTarget& captureTarget() const { return captureTarget_; }
    // The capture start of the take under way, from its Record until the next take's.
    const std::shared_ptr<TakeStart>& startTask() const { return startTask_; }

    // Starts a take: nothing while one exists. The capture itself starts on the capture queue.
    void startRecording(bool withSong, UsageHow how);
    Q_INVOKABLE void startRecording() { startRecording(false, UsageHow::window); }
    // Plays the demo song, then records it.
    Q_INVOKABLE void tryWithSong();
    // Ends the take for keeping; `then` runs once the finishing has ended, on every path.
    void stopAndKeep(std::function<void()> then);
    Q_INVOKABLE void stopAndKeep() { stopAndKeep({}); }
    Q_INVOKABLE void togglePause();
    // Ends the take without keeping it; `count` records "recording_discarded".
    Q_INVOKABLE void discardTake(bool count = true);
    // Stops the take (unless it is finishing already) and calls `done` once no take is left, or
    // after 20 s at the latest.
    void finishBeforeQuit(std::function<void()> done);
    // The take's elapsed seconds now (0 before its first audio, pauses left out).
    double elapsed(const AppTake& take) const;
    // The take file of a take: Recordings/<ID>.caf.
    static QString takeFileURL(const QUuid& id);

    void clearJustAddedLater();  // landedID, 0.7 s after a clip lands
    void markJustAddedLater();   // justAddedID, 0.6 s after a clip made from a crop

    // The recorder's reports and the live readings, for the take with that id only.
    void takeAudioStarted(const QUuid& takeID);
    void takeLevelArrived(const QUuid& takeID, double level);
    void recorderStopped(const QUuid& takeID, const QString& reason);
    void announceTempo(const LiveTempo& live, const QUuid& takeID);
    void announceKey(const LiveKey& liveKey, const QUuid& takeID);

Q_SIGNALS:
    void currentChanged();
    void justAddedIDChanged();
    void landedIDChanged();
    void recordingStartsChanged();
    void recordingStopsChanged();
    void isFinishingTakeChanged();
    void othersPlayedDuringTakeChanged();
    void captureTargetChanged();

private:
    void countRecordingStart();
    void countRecordingStop();
    void setIsFinishingTake(bool finishing);
    void setOthersPlayedDuringTake(bool played);
    void setCaptureTarget(const CaptureTarget& target);
    // Runs `fn` on the main thread after `delay`, unless the returned task is cancelled or this is gone.
    ModelTask after(Clock::Duration delay, std::function<void()> fn);
    void playRecordSound(bool start, int count);
    // Stops the demo song on the take thread (stopping blocks while its stream closes).
    void stopSongOffMainThread();

    // The capture (take_session_capture.cpp).
    void beginCapture(const AppTake& take, const CaptureTarget& target, const QString& url);
    void startSongEndWatch(const QUuid& takeID);
    void watchSongTakeEnd(ModelTask task, const QUuid& takeID);
    void countRecordingFailure(const QString& step, std::optional<std::int32_t> status);

    // The running take (take_session_running.cpp).
    void startNoAudioWatchdog(const QUuid& takeID);
    void startOthersPlayingCheck(const CaptureTarget& target, const QUuid& takeID);
    void startTitlePoll(const QUuid& takeID);
    void startSourceRefresh(const QUuid& takeID, const QString& bundleID);
    void startLiveReadings(const QUuid& takeID);
    void nextLiveReading(ModelTask task, const QUuid& takeID, double lastSoundSeconds);
    void readLive(ModelTask task, const QUuid& takeID, std::shared_ptr<LiveAudio> live, double soundSeconds);

    // The finishing (take_session_finish.cpp): waits for the start, stops the recorder, scans the file
    // and keeps the clip.
    void finishTake(std::function<void()> then, const CaptureTarget& target, const AppTake& stopCopy);
    void finishUnstarted(std::function<void()> then, const AppTake& take);
    void stopRecorderAndKeep(std::function<void()> then);
    // Inserts the kept clip, counts it, queues its analysis and judges a silent take; `peaks` are the
    // scan's (none without a scan).
    void keepTake(const AppTake& take, Recording clip, const std::optional<std::vector<float>>& peaks,
                  bool peaksWritten);
    void judgeSilence(const AppTake& take, std::optional<float> largestPeak);

    AppModel& model_;
    Clock& clock_;
    std::optional<AppTake> current_;
    std::optional<QUuid> justAddedID_;
    std::optional<QUuid> landedID_;
    int recordingStarts_ = 0;
    int recordingStops_ = 0;
    bool isFinishingTake_ = false;
    bool othersPlayedDuringTake_ = false;
    CaptureTarget captureTarget_;
    std::shared_ptr<TakeStart> startTask_;
    std::optional<ModelTask> landedTask_;
    std::optional<ModelTask> liveTask_;
    std::shared_ptr<LiveReader> liveReader_;  // the take's live readings, one after another
    std::optional<ModelTask> songEndTask_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<SongPlayer> songPlayer_;
    // The recorder's start, stop and discard run here in order; last, so that it ends first.
    std::unique_ptr<SerialQueue> takeRuns_;
};

}  // namespace kiv
