#include "support/model_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// The take's clock, pause and live readings in virtual time, on a take published without a recorder.
class RunningTake : public ModelTest {
protected:
    void SetUp() override {
        model = makeModel({});
        AppModel::Take take;
        take.id = QUuid::createUuid();
        take.resumedAt = clock.wallNow();
        model->setTake(take);
        announcements = std::make_unique<std::vector<QString>>();
        QObject::connect(model.get(), &AppModel::announcement, [list = announcements.get()](const QString& text) {
            list->push_back(text);
        });
    }
    QUuid id() const { return model->take()->id; }
    double elapsed() const { return model->takeElapsed(*model->take()); }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<std::vector<QString>> announcements;
};

TEST_F(RunningTake, ClockCountsFromTheFirstAudioAndStopsWhilePaused) {
    advance(3s);
    EXPECT_EQ(elapsed(), 0);  // no audio yet
    model->takeAudioStarted(id());
    advance(2s);
    EXPECT_DOUBLE_EQ(elapsed(), 2);
    model->togglePause();
    EXPECT_TRUE(model->take()->isPaused());
    advance(5s);
    EXPECT_DOUBLE_EQ(elapsed(), 2);
    model->takeLevelArrived(id(), 0.5);  // dropped while paused
    EXPECT_TRUE(model->liveLevels()->values().isEmpty());
    model->togglePause();
    advance(1500ms);
    EXPECT_DOUBLE_EQ(elapsed(), 3.5);
    model->takeLevelArrived(id(), 0.5);
    EXPECT_EQ(model->liveLevels()->values().size(), 1);
    model->takeLevelArrived(QUuid::createUuid(), 0.5);  // another take's
    EXPECT_EQ(model->liveLevels()->values().size(), 1);
}

TEST_F(RunningTake, APauseBeforeTheFirstAudioHoldsThroughIt) {
    model->togglePause();
    advance(2s);
    model->takeAudioStarted(id());
    EXPECT_TRUE(model->take()->audioStarted);
    EXPECT_FALSE(model->take()->resumedAt);
    advance(2s);
    EXPECT_EQ(elapsed(), 0);
    model->togglePause();
    advance(1s);
    EXPECT_DOUBLE_EQ(elapsed(), 1);
}

TEST_F(RunningTake, TempoIsShownAndAnnouncedOnceItHolds) {
    model->takeAudioStarted(id());
    advance(7s);
    LiveTempo live = model->take()->live;
    for (const std::int64_t bpm : {120, 121, 120}) {
        live.update({4, bpm});
        model->announceTempo(live, id());
    }
    EXPECT_EQ(model->take()->live.bpm, 120);
    EXPECT_EQ(model->take()->tempoFoundAt, 7);
    EXPECT_EQ(*announcements, std::vector<QString>{"Tempo 120 BPM"});
    advance(3s);
    for (int i = 0; i < 5; ++i) {
        live.update({5, 128});
        model->announceTempo(live, id());
    }
    EXPECT_EQ(model->take()->live.bpm, 128);
    EXPECT_EQ(model->take()->tempoFoundAt, 7);  // the first one stays
    EXPECT_EQ(announcements->back(), "Tempo 128 BPM");
}

TEST_F(RunningTake, KeyIsAnnouncedOnlyWhenItChanges) {
    LiveKey key = model->take()->liveKey;
    for (int i = 0; i < 3; ++i) {
        key.update(QString("A minor"), 7);
        model->announceKey(key, id());
    }
    EXPECT_EQ(model->take()->liveKey.key, "A minor");
    key.update(QString("A minor"), 8);
    model->announceKey(key, id());
    EXPECT_EQ(*announcements, std::vector<QString>{"Key A minor"});
    model->announceKey(key, QUuid::createUuid());  // another take's
    EXPECT_EQ(announcements->size(), 1u);
}

TEST_F(RunningTake, DiscardCountsNothingTwiceAndEndsTheTake) {
    model->discardTake(true);
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(model->recordingStops(), 1);
    model->discardTake(true);
    EXPECT_EQ(model->recordingStops(), 1);
    model->togglePause();  // no take: nothing
    EXPECT_FALSE(model->isRecording());
}

TEST_F(RunningTake, NextClipTitleCountsClipsHeldByUndo) {
    Recording two = clipWithFiles("Clip 2");
    Recording seven = clipWithFiles("Clip 7");
    Recording nine = clipWithFiles("Clip 9");
    Recording other = clipWithFiles("Clip 9a");
    auto library = makeModel({two, seven, other});
    library->history()->setUndoStack({Change{Change::Delete{nine, 0}}});
    EXPECT_EQ(library->nextClipTitle(), "Clip 10");
}

}  // namespace
}  // namespace kiv::test
