/*
 * Exercises a running take's clock, pause, live levels, tempo, key and discard, and the numbering
 * of new clips. The fixture publishes a take through setCurrent, and the tests then play the
 * recorder's part by reporting audio, levels, tempo and key under a take id. A report with another
 * take's id must change nothing. Since the tests move time themselves with advance, elapsed
 * seconds can be checked exactly, and announcements are collected in the order the model emits
 * them.
 */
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
        // A take that is running has a resumedAt; a paused one has none, which the tests below
        // rely on.
        take.resumedAt = clock.wallNow();
        model->take().setCurrent(take);
        announcements = std::make_unique<std::vector<QString>>();
        // Without a context object the connection is direct, so a text is in the list as soon as
        // the call that emitted it returns.
        QObject::connect(model.get(), &AppModel::announcement, [list = announcements.get()](const QString& text) {
            list->push_back(text);
        });
    }
    // This helper and elapsed dereference the current take, so neither may be called once the take
    // has been discarded.
    QUuid id() const { return model->take().current()->id; }
    double elapsed() const { return model->take().elapsed(*model->take().current()); }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<std::vector<QString>> announcements;
};

// The 3 seconds before audio count for nothing, the next 2 count, the 5 while paused don't, and
// 1.5 more after resuming make 3.5.
TEST_F(RunningTake, ClockCountsFromTheFirstAudioAndStopsWhilePaused) {
    advance(3s);
    EXPECT_EQ(elapsed(), 0);  // no audio yet
    model->take().takeAudioStarted(id());
    advance(2s);
    EXPECT_DOUBLE_EQ(elapsed(), 2);
    model->take().togglePause();
    EXPECT_TRUE(model->take().current()->isPaused());
    advance(5s);
    EXPECT_DOUBLE_EQ(elapsed(), 2);
    model->take().takeLevelArrived(id(), 0.5);  // dropped while paused
    EXPECT_TRUE(model->liveLevels()->values().isEmpty());
    model->take().togglePause();
    advance(1500ms);
    EXPECT_DOUBLE_EQ(elapsed(), 3.5);
    model->take().takeLevelArrived(id(), 0.5);
    EXPECT_EQ(model->liveLevels()->values().size(), 1);
    model->take().takeLevelArrived(QUuid::createUuid(), 0.5);  // another take's
    EXPECT_EQ(model->liveLevels()->values().size(), 1);
}

// The first audio sets audioStarted but must not end the pause. Counting starts at the resume, so
// four paused seconds leave the clock at 0 and one more second gives 1.
TEST_F(RunningTake, APauseBeforeTheFirstAudioHoldsThroughIt) {
    model->take().togglePause();
    advance(2s);
    model->take().takeAudioStarted(id());
    EXPECT_TRUE(model->take().current()->audioStarted);
    EXPECT_FALSE(model->take().current()->resumedAt);
    advance(2s);
    EXPECT_EQ(elapsed(), 0);
    model->take().togglePause();
    advance(1s);
    EXPECT_DOUBLE_EQ(elapsed(), 1);
}

TEST_F(RunningTake, TempoIsShownAndAnnouncedOnceItHolds) {
    model->take().takeAudioStarted(id());
    advance(7s);
    LiveTempo live = model->take().current()->live;
    // The readings needn't agree exactly: 120, 121 and 120 settle on 120 and give a single
    // announcement. The local LiveTempo carries its state from one update to the next, and
    // announceTempo hands each new state to the take.
    for (const std::int64_t bpm : {120, 121, 120}) {
        live.update({4, bpm});
        model->take().announceTempo(live, id());
    }
    EXPECT_EQ(model->take().current()->live.bpm, 120);
    EXPECT_EQ(model->take().current()->tempoFoundAt, 7);
    EXPECT_EQ(*announcements, std::vector<QString>{"Tempo 120 BPM"});
    advance(3s);
    // Five equal readings are enough to replace a tempo already shown. Only the last announcement
    // is checked, while tempoFoundAt keeps the take's time of 7 seconds from the first find.
    for (int i = 0; i < 5; ++i) {
        live.update({5, 128});
        model->take().announceTempo(live, id());
    }
    EXPECT_EQ(model->take().current()->live.bpm, 128);
    EXPECT_EQ(model->take().current()->tempoFoundAt, 7);  // the first one stays
    EXPECT_EQ(announcements->back(), "Tempo 128 BPM");
}

// Three equal readings produce one announcement, and a fourth with a different second value adds
// none, since the key itself is the same.
TEST_F(RunningTake, KeyIsAnnouncedOnlyWhenItChanges) {
    LiveKey key = model->take().current()->liveKey;
    for (int i = 0; i < 3; ++i) {
        key.update(QString("A minor"), 7);
        model->take().announceKey(key, id());
    }
    EXPECT_EQ(model->take().current()->liveKey.key, "A minor");
    key.update(QString("A minor"), 8);
    model->take().announceKey(key, id());
    EXPECT_EQ(*announcements, std::vector<QString>{"Key A minor"});
    model->take().announceKey(key, QUuid::createUuid());  // another take's
    EXPECT_EQ(announcements->size(), 1u);
}

// The second discard finds no take, so the stop count stays at 1.
TEST_F(RunningTake, DiscardCountsNothingTwiceAndEndsTheTake) {
    model->take().discardTake(true);
    EXPECT_FALSE(model->take().isRecording());
    EXPECT_EQ(model->take().recordingStops(), 1);
    model->take().discardTake(true);
    EXPECT_EQ(model->take().recordingStops(), 1);
    model->take().togglePause();  // no take: nothing
    EXPECT_FALSE(model->take().isRecording());
}

// The new number is one above the highest in use, and gaps are not filled. Clip 9 exists only in
// the undo stack but could be restored, so it counts; without it the answer would be Clip 8. "Clip
// 9a" is not a numbered title and is passed over.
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
