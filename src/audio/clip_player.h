#pragma once

#include "library/recording.h"
#include "platform/core/clock.h"
#include "platform/scheduled_player.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kiv {

class AudioFileReader;

// Plays one clip's master file: the whole kept region, once or looping, or a stretch of it that ends
// at a given time (a single chord). The region is streamed in pieces of 0.2 s, about three of them
// awaiting completion, so that a loop can wrap with a crossfade, the region can follow the trim while
// it plays, and every rendered frame maps back to a file frame for the playhead. Starts, ends and loop
// seams are faded over 3 ms.
//
// Lives on the main thread. Completion and configuration handlers of the engine only queue work back
// to this thread; every scheduled handler and timer carries the generation current when it was made
// and does nothing once a play or stop has moved it on.
//
// When the output changes under a play, the engine is thrown away and the clip restarts where it was
// heard (at most 3 changes in 2 s); when the output stops rendering for 2 s the same happens once per
// play, and a second stall ends the play with onFinished and then onFailed.
class ClipPlayer final : public QObject {
    Q_OBJECT

public:
    using EngineFactory = std::function<std::unique_ptr<ScheduledPlayer>()>;
    using FileOpener = std::function<std::unique_ptr<AudioFileReader>(const QString& path)>;

    // One scheduled piece: a file segment, a fade or seam buffer, or the one-frame end marker.
    struct Piece {
        std::int64_t timelineStart = 0;
        std::int64_t frame = 0;
        std::int64_t length = 0;
        bool operator==(const Piece&) const = default;
    };

    struct CurrentPlay {
        Recording recording;
        std::optional<double> end;
        bool loop = false;
    };

    ClipPlayer(EngineFactory makeEngine, QString recordingsFolder, Clock& clock = Clock::system(),
               FileOpener openFile = {}, QObject* parent = nullptr);
    ~ClipPlayer() override;

    // Throws the file's opening and reading errors, the engine's start error and CaptureError with the
    // step "connect", "scheduleBuffer", "scheduleSegment", "prepare" or "play". Leaves isPlaying false
    // when there is nothing to play.
    void play(const Recording& recording, double from, std::optional<double> end, bool loop);
    // Opens the clip's file and connects the output at its format, left silent (a corked stream), so
    // that a play that follows only starts it. Does nothing while playing; failures are left for the
    // play to meet and report. `prepareSoon` does it a moment later, once for a run of calls.
    void prepare(const Recording& recording);
    void prepareSoon(const Recording& recording);
    void stop();
    // Seconds from the kept region's start heard at `at`.
    double position(Clock::TimePoint at);
    std::optional<std::int64_t> playedFrame();
    void setGain(float gain);
    void setLooping(bool on);
    void updateRegion(const Recording& recording);

    bool isPlaying() const { return isPlaying_; }
    std::int64_t inPoint() const { return inPoint_; }
    double rate() const { return rate_; }
    double startPosition() const { return startPosition_; }
    void setStartPosition(double seconds) { startPosition_ = seconds; }
    bool muted() const { return muted_; }
    void setMuted(bool muted) { muted_ = muted; }

    std::function<void()> onFinished;
    std::function<void()> onFailed;

    // What the schedule stands at, for the tests and the benchmarks.
    bool looping() const { return looping_; }
    bool finishing() const { return finishing_; }
    int queued() const { return queued_; }
    std::int64_t fadeFrames() const { return fadeFrames_; }
    const std::vector<Piece>& pieces() const { return pieces_; }
    int outputRestarts() const { return outputRestarts_; }
    int recoveries() const { return recoveries_; }
    ScheduledPlayer& engine() { return *engine_; }

private:
    using Buffer = std::vector<float>;

    void openFile(const Recording& recording);
    AudioFileReader* edgeFile();
    void prepareOutput();
    void connectOutput(const PlaybackFormat& format);
    void connectNodes(const PlaybackFormat& format);
    float loudnessGain(const Recording& recording) const;
    static std::pair<std::int64_t, std::int64_t> keptFrames(const Recording& recording, std::int64_t length);

    bool scheduleNext();
    void refill();
    void refillOrEnd();
    void scheduleEndMarker();
    void scheduleBuffer(Buffer samples, std::int64_t frame, std::optional<CompletionType> type,
                        ScheduledPlayer::Completion done);
    void scheduleSegment(std::int64_t start, std::int64_t frames, std::optional<CompletionType> type,
                         ScheduledPlayer::Completion done);
    void appendPiece(std::int64_t frame, std::int64_t length);
    ScheduledPlayer::Completion pieceDoneHandler();
    ScheduledPlayer::Completion endReachedHandler();
    void pieceDone();
    void endReached();
    void endAfterError(const std::exception& error);
    static QString describe(const std::exception& error);
    void finishPlay();

    std::optional<Buffer> readEdge(std::int64_t start, std::int64_t length, bool fadeIn);
    std::optional<Buffer> seamBuffer(std::int64_t from, std::int64_t to);
    std::int64_t frameCount(const Buffer& samples) const;
    std::optional<std::int64_t> mapTimeline(std::int64_t sampleTime, std::size_t* index = nullptr) const;

    void armFinishFallback();
    void scheduleIdlePause();
    void glideStep(float from, float to, Clock::TimePoint started, std::uint64_t engineSerial);
    void cancelTimer(std::optional<Clock::TimerId>& timer);

    // Recovery from output changes and stalls.
    void observeConfiguration();
    void freshEngine();
    void outputChanged(std::uint64_t engineSerial);
    double heardPosition();
    void startStallWatch();
    void watchStall(int generation, Clock::TimePoint since, std::optional<std::int64_t> lastFrame);
    void recoverFromStall();
    void restart(double from, bool loop, int keptRecoveries);

    EngineFactory makeEngine_;
    QString recordingsFolder_;
    Clock& clock_;
    FileOpener openFile_;

    std::unique_ptr<ScheduledPlayer> engine_;
    std::uint64_t engineSerial_ = 0;
    bool hasGainStage_ = false;
    std::unique_ptr<AudioFileReader> file_;
    std::unique_ptr<AudioFileReader> edgeReader_;
    QString filePath_;
    std::optional<QUuid> fileID_;
    std::optional<PlaybackFormat> connectedFormat_;
    int generation_ = 0;
    std::optional<Clock::TimerId> idleTask_;
    std::optional<Clock::TimerId> prepareTask_;
    bool isPlaying_ = false;
    bool muted_ = false;
    std::int64_t regionStart_ = 0;
    std::int64_t regionEnd_ = 0;
    std::int64_t inPoint_ = 0;
    std::int64_t cursor_ = 0;
    bool looping_ = false;
    bool loopable_ = false;
    double rate_ = 48000;
    std::int64_t fadeFrames_ = 144;
    int queued_ = 0;
    bool finishing_ = false;
    std::vector<Piece> pieces_;
    std::int64_t timeline_ = 0;
    double startPosition_ = 0;
    std::optional<Clock::TimerId> stopTask_;
    std::optional<Clock::TimerId> finishFallback_;
    std::optional<CurrentPlay> current_;
    std::deque<Clock::TimePoint> outputChanges_;
    int outputRestarts_ = 0;
    std::optional<Clock::TimerId> stallWatch_;
    int recoveries_ = 0;
    bool outputReady_ = false;
    std::optional<Clock::TimerId> glide_;
};

}  // namespace kiv
