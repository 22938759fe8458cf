/*
 * Checks the order in which QuitController ends the program: finish a running take, wait for
 * exports up to a limit, do the last writes, end the session, quit. The fake model and the hooks
 * write to one log, so the order across both reads as a single list. The fake keeps the callbacks
 * it is handed, and a test calls them to play the end of a take or an export, while a manual clock
 * drives the limit.
 */
#include "app/quit_controller.h"

#include "app/quit_model.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// A model whose take and exports end when the test says so; every call lands in one log.
class FakeQuitModel final : public QuitModel {
public:
    explicit FakeQuitModel(QStringList& log) : log_(log) {}

    bool isRecording() const override { return recording; }
    bool hasExportsUnderWay() const override { return exporting; }
    void finishTakeBeforeQuit(std::function<void()> done) override {
        log_ << "finish take";
        takeDone = std::move(done);
    }
    void waitForExports(std::function<void()> done) override {
        log_ << "wait for exports";
        exportsDone = std::move(done);
    }
    void prepareToTerminate() override { log_ << "last writes"; }

    // Set by hand: running a stored callback doesn't clear these flags, so a test changes them
    // itself before calling it.
    bool recording = false;
    bool exporting = false;
    std::function<void()> takeDone;
    std::function<void()> exportsDone;

private:
    QStringList& log_;
};

class QuitControllerTest : public ::testing::Test {
protected:
    QuitController::Hooks hooks(QuitModel* model) {
        return {[model] { return model; }, [this] { log << "end session"; }, [this] { log << "quit"; }};
    }

    // Declared before the model, which takes a reference to it when constructed.
    QStringList log;
    FakeQuitModel model{log};
    ManualClock clock;
};

TEST_F(QuitControllerTest, NothingRunningQuitsAtOnce) {
    QuitController controller(hooks(&model), clock);
    controller.requestQuit();
    EXPECT_EQ(log, (QStringList{"last writes", "end session", "quit"}));
    EXPECT_TRUE(controller.quitting());
}

TEST_F(QuitControllerTest, BeforeAnyWindowShowedTheModelOnlyTheSessionEnds) {
    // A null model means no last writes, but ending the session and quitting must still happen.
    QuitController controller(hooks(nullptr), clock);
    controller.requestQuit();
    EXPECT_EQ(log, (QStringList{"end session", "quit"}));
}

TEST_F(QuitControllerTest, ATakeIsKeptBeforeQuitting) {
    model.recording = true;
    QuitController controller(hooks(&model), clock);
    controller.requestQuit();
    EXPECT_EQ(log, QStringList{"finish take"});
    EXPECT_TRUE(controller.quitting());
    controller.requestQuit();  // a second Ctrl+Q while waiting
    EXPECT_EQ(log, QStringList{"finish take"});
    model.recording = false;
    model.takeDone();
    EXPECT_EQ(log, (QStringList{"finish take", "last writes", "end session", "quit"}));
}

TEST_F(QuitControllerTest, ExportsAreWaitedFor) {
    model.exporting = true;
    QuitController controller(hooks(&model), clock);
    controller.requestQuit();
    EXPECT_EQ(log, QStringList{"wait for exports"});
    clock.advance(60s);
    EXPECT_EQ(log, QStringList{"wait for exports"});
    model.exporting = false;
    model.exportsDone();
    EXPECT_EQ(log, (QStringList{"wait for exports", "last writes", "end session", "quit"}));
    // The limit's timer has to be dropped once the exports are done, or it would fire later and
    // quit a second time.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advance(QuitController::exportWaitLimit);
    EXPECT_EQ(log.count("quit"), 1);
}

TEST_F(QuitControllerTest, ATakeThenItsExports) {
    model.recording = true;
    QuitController controller(hooks(&model), clock);
    controller.requestQuit();
    model.recording = false;
    model.exporting = true;  // the kept take went on to an export already asked for
    model.takeDone();
    EXPECT_EQ(log, (QStringList{"finish take", "wait for exports"}));
    // The exporting flag is still true here, so the callback alone ends the wait.
    model.exportsDone();
    EXPECT_EQ(log.last(), "quit");
}

TEST_F(QuitControllerTest, AnExportThatNeverEndsDoesNotHoldTheQuit) {
    model.exporting = true;
    QuitController controller(hooks(&model), clock);
    controller.requestQuit();
    // Stops one millisecond short of the limit, so the next advance shows that the quit comes
    // exactly on it.
    clock.advance(QuitController::exportWaitLimit - 1ms);
    EXPECT_FALSE(log.contains("quit"));
    clock.advance(1ms);
    EXPECT_EQ(log, (QStringList{"wait for exports", "last writes", "end session", "quit"}));
    model.exportsDone();  // late: nothing more happens
    EXPECT_EQ(log.count("quit"), 1);
}

TEST_F(QuitControllerTest, ALateAnswerAfterTheControllerIsGoneDoesNothing) {
    model.recording = true;
    {
        QuitController controller(hooks(&model), clock);
        controller.requestQuit();
    }
    // The model still holds the callback although the controller it was made by is destroyed, so
    // the callback must notice that and not touch it.
    model.takeDone();
    EXPECT_EQ(log, QStringList{"finish take"});
}

}  // namespace
}  // namespace kiv
