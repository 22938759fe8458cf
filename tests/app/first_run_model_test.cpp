/*
 * Drives the first-run flow with a manual clock, a scratch defaults file and hand-answered probes,
 * then checks the step, the stored flags and the recorded events. A check goes out through the
 * Probe function, comes back as a future and moves the model on once the event loop delivers it,
 * so results are read after isProbing falls. The last two tests run the real probe on a worker
 * thread, with and without a sound server. The services point into the fixture, so a model must be
 * gone before the fixture is.
 */
#include "app/first_run_model.h"

#include "audio/capture_access_probe.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "platform/pulse/pulse_connection.h"
#include "support/sound_server.h"
#include "support/temp_home.h"

#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrent>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Step = FirstRunModel::Step;

// Probes whose answers the test gives, one by one.
struct FakeProbes {
    // One request as the model made it: its two arguments, kept for checking, and the promise
    // behind the future it was given. The promise is shared so that it lives on in the queue after
    // the probe function has returned.
    struct Call {
        double listen;
        double wait;
        std::shared_ptr<QPromise<AudioAccess>> promise;
    };
    // Oldest request at the front, answered first. The size also tells how many probes were
    // started and not yet answered.
    std::deque<Call> calls;

    // The returned function holds this object by pointer, so the fake must outlive the model that
    // calls it.
    FirstRunModel::Probe probe() {
        return [this](double listen, double wait) {
            auto promise = std::make_shared<QPromise<AudioAccess>>();
            promise->start();
            calls.push_back({listen, wait, promise});
            return promise->future();
        };
    }
    // Result first, then finish, then removal: dropping the last reference to an unfinished
    // QPromise cancels its future.
    void answer(AudioAccess access) {
        ASSERT_FALSE(calls.empty());
        calls.front().promise->addResult(access);
        calls.front().promise->finish();
        calls.pop_front();
    }
};

struct RecordedEvent {
    QString name;
    UsageFields fields;
};

class FirstRunModelTest : public ::testing::Test {
protected:
    // Each call wraps the same defaults, clock and probe queue, so models made one after another
    // in a test share their stored state. The relaunch test relies on this.
    FirstRunModel::Services services() {
        return {&defaults, &clock, probes.probe(),
                [this](const QString& name, const UsageFields& fields) { events.push_back({name, fields}); }};
    }
    // Answers the probe under way and lets the answer reach the model.
    void answer(FirstRunModel& model, AudioAccess access) {
        probes.answer(access);
        // The answer comes in through the event loop, which qWaitFor turns for up to 5 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProbing(); }, 5000));
    }

    // Declared before defaults, whose file lies in it: members are built in the order of
    // declaration.
    test::ScratchDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    ManualClock clock;
    FakeProbes probes;
    std::vector<RecordedEvent> events;
};

TEST_F(FirstRunModelTest, WelcomeButtonLeadsOnByTheProbesAnswer) {
    struct Case {
        AudioAccess access;
        Step step;
        bool countedGranted;
    };
    // A probe that could not tell lets the person go on, and is counted as a grant.
    const Case cases[] = {
        {AudioAccess::granted, Step::ready, true},
        {AudioAccess::unknown, Step::ready, true},
        {AudioAccess::denied, Step::denied, false},
    };
    // The rounds share the fixture, so the events are cleared each time. The denied case leaves
    // reachedDeniedKey true, and a case placed after it would start with the flag set.
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.access).toStdString());
        events.clear();
        FirstRunModel model(Step::welcome, true, services());
        model.checkAccess();
        EXPECT_TRUE(model.isProbing());
        ASSERT_EQ(probes.calls.size(), 1u);
        // The welcome check passes 0.6 and 120; the recheck on the denied step passes a wait of
        // 10.
        EXPECT_EQ(probes.calls.front().listen, 0.6);
        EXPECT_EQ(probes.calls.front().wait, 120);
        answer(model, c.access);
        EXPECT_EQ(model.step(), c.step);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "permission_result");
        EXPECT_EQ(events[0].fields, (UsageFields{{"granted", c.countedGranted}}));
        EXPECT_EQ(defaults.boolValue(FirstRunModel::reachedDeniedKey), c.step == Step::denied);
    }
}

TEST_F(FirstRunModelTest, PressingTwiceStartsOneProbe) {
    FirstRunModel model(Step::welcome, true, services());
    QSignalSpy probing(&model, &FirstRunModel::isProbingChanged);
    model.checkAccess();
    model.checkAccess();
    EXPECT_EQ(probes.calls.size(), 1u);
    answer(model, AudioAccess::granted);
    // One change to true and one back to false: the second press neither starts a probe nor
    // signals again.
    EXPECT_EQ(probing.count(), 2);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(FirstRunModelTest, RecheckMovesADeniedStepOnWithoutAnEvent) {
    FirstRunModel model(Step::denied, true, services());
    model.recheckAccess();
    ASSERT_EQ(probes.calls.size(), 1u);
    EXPECT_EQ(probes.calls.front().wait, 10);
    answer(model, AudioAccess::denied);
    EXPECT_EQ(model.step(), Step::denied);

    // A second denial left the step as it was. An unknown answer now opens the ready step just as
    // a grant would, and the denied flag reads false afterwards.
    model.recheckAccess();
    answer(model, AudioAccess::unknown);
    EXPECT_EQ(model.step(), Step::ready);
    EXPECT_EQ(defaults.boolValue(FirstRunModel::reachedDeniedKey), false);
    EXPECT_TRUE(events.empty());

    model.recheckAccess();  // only on the denied step
    EXPECT_TRUE(probes.calls.empty());
    EXPECT_FALSE(model.isProbing());
}

TEST_F(FirstRunModelTest, RelaunchContinuesOnTheDeniedStep) {
    defaults.setBool(FirstRunModel::reachedDeniedKey, true);
    EXPECT_EQ(FirstRunModel::create(services())->step(), Step::denied);
    EXPECT_TRUE(FirstRunModel::create(services())->isActive());
    // The constructor keeps the step it is given, although the stored denied flag is still true
    // here.
    EXPECT_EQ(FirstRunModel(Step::welcome, false, services()).step(), Step::welcome);
    EXPECT_EQ(FirstRunModel(Step::ready, true, services()).step(), Step::ready);

    // Completion outweighs the denied flag, which is still stored as true.
    defaults.setBool(FirstRunModel::completedKey, true);
    EXPECT_FALSE(FirstRunModel::create(services())->isActive());
}

TEST_F(FirstRunModelTest, FinishEndsTheFirstRunAfterAPause) {
    // Stored first, so that contains() giving false at the end shows that finishing removed the
    // key, not that it was never there.
    defaults.setBool(FirstRunModel::reachedDeniedKey, false);
    FirstRunModel model(Step::ready, true, services());
    int finished = 0;
    model.setOnFinish([&] { ++finished; });
    model.finish();
    // Ignored while the first call is pending: the callback runs once and no timer is left over.
    model.finish();
    EXPECT_TRUE(model.isFinishing());
    // The pause is 450 ms: the run is still active at 449 and ends with the next millisecond.
    clock.advance(449ms);
    EXPECT_TRUE(model.isActive());
    EXPECT_EQ(finished, 0);
    clock.advance(1ms);
    EXPECT_FALSE(model.isActive());
    EXPECT_FALSE(model.isFinishing());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(defaults.boolValue(FirstRunModel::completedKey), true);
    EXPECT_FALSE(defaults.contains(FirstRunModel::reachedDeniedKey));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(FirstRunModelTest, FinishOnlyFromTheReadyStep) {
    for (const Step step : {Step::welcome, Step::denied}) {
        FirstRunModel model(step, true, services());
        model.finish();
        EXPECT_FALSE(model.isFinishing());
        // One second is well past the 450 ms pause, so an accepted finish() would have ended the
        // run by now.
        clock.advance(1s);
        EXPECT_TRUE(model.isActive());
    }
}

TEST_F(FirstRunModelTest, ResetStartsOver) {
    // Starts from a completed run, so reset() has to turn isActive on, with a single signal, as
    // well as go back to the first step.
    defaults.setBool(FirstRunModel::completedKey, true);
    FirstRunModel model(Step::ready, false, services());
    QSignalSpy active(&model, &FirstRunModel::isActiveChanged);
    model.reset();
    EXPECT_EQ(model.step(), Step::welcome);
    EXPECT_TRUE(model.isActive());
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(defaults.boolValue(FirstRunModel::completedKey), false);
    EXPECT_EQ(defaults.boolValue(FirstRunModel::reachedDeniedKey), false);
}

// The real probe: the program's own tone through a sound server, or no server at all.
FirstRunModel::Probe probeOn(PulseConnection& connection) {
    // Keeps a reference to the connection and uses it on a thread-pool thread, so the connection
    // must outlive the run. The tests declare it before the model for that reason.
    return [&connection](double listen, double wait) {
        return QtConcurrent::run([&connection, listen, wait] { return probeAudioAccess(listen, wait, connection); });
    };
}

TEST_F(FirstRunModelTest, GrantedOnASoundServer) {
    test::SoundServer server({.sinks = 1, .keepSinksAwake = true});
    auto withServer = services();
    // Replaces the fake probe alone: defaults, clock and event recording stay those of the
    // fixture.
    withServer.probe = probeOn(server.connection());
    FirstRunModel model(Step::welcome, true, withServer);
    model.checkAccess();
    // A real probe takes real time on another thread, so the limit is 60 seconds here instead of
    // 5.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProbing(); }, 60000));
    EXPECT_EQ(model.step(), Step::ready);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].fields, (UsageFields{{"granted", true}}));
}

TEST_F(FirstRunModelTest, DeniedWithoutASoundServer) {
    // No server can be reached at this path. The model takes that for a denial and stores the flag
    // that the next launch continues from.
    PulseConnection nowhere({.server = "unix:/nonexistent/kiv-dead-socket"});
    auto withoutServer = services();
    withoutServer.probe = probeOn(nowhere);
    FirstRunModel model(Step::welcome, true, withoutServer);
    model.checkAccess();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProbing(); }, 60000));
    EXPECT_EQ(model.step(), Step::denied);
    EXPECT_EQ(events[0].fields, (UsageFields{{"granted", false}}));
    EXPECT_EQ(defaults.boolValue(FirstRunModel::reachedDeniedKey), true);
}

}  // namespace
}  // namespace kiv
