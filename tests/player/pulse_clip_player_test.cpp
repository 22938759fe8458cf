// The clip player on a real sound server: what reaches the sink, captured from its monitor.
#include "audio/clip_player.h"

#include "diagnostics/diagnostics_log.h"
#include "monitor_capture.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_scheduled_player.h"
#include "support/sound_server.h"
#include "support/temp_home.h"
#include "test_clip.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using test::rampSample;

constexpr std::int64_t fade = 144;
constexpr float tolerance = 2e-4f;  // the null sink keeps 16-bit samples

std::int64_t fileFrameOf(float left) { return std::llround(static_cast<double>(left) * 131072.0) - 1; }
float ramp(std::int64_t frame) { return rampSample(frame, 0); }
float ramp01(std::int64_t j) { return static_cast<float>(static_cast<double>(j) / static_cast<double>(fade - 1)); }

std::vector<float> leftOf(const std::vector<float>& interleaved) {
    std::vector<float> left;
    for (std::size_t i = 0; i < interleaved.size(); i += 2) left.push_back(interleaved[i]);
    return left;
}

// Where in the capture the play began: a first guess from the first sound and the frame it names (the
// 16-bit sink blurs that by a few frames), then the offset that fits the expected opening best.
std::optional<std::int64_t> startOf(const std::vector<float>& left, const std::function<float(std::int64_t)>& expected) {
    std::optional<std::int64_t> guess;
    for (std::size_t i = 0; i + 400 < left.size() && !guess; ++i)
        if (std::abs(left[i]) > 1e-4f) guess = static_cast<std::int64_t>(i);
    if (!guess) return std::nullopt;
    std::optional<std::int64_t> best;
    double bestError = 0;
    for (std::int64_t o = std::max<std::int64_t>(*guess - 16, 0); o <= *guess + 16; ++o) {
        double error = 0;
        for (std::int64_t k = 0; k < 3000 && static_cast<std::size_t>(o + k) < left.size(); ++k)
            error += std::abs(left[static_cast<std::size_t>(o + k)] - expected(k));
        if (!best || error < bestError) {
            best = o;
            bestError = error;
        }
    }
    return best;
}

// What one attempt at a check found: its problems, how often the server ran dry meanwhile, and how
// often the machine held the player's sound-server thread back so long that it knew nothing new.
struct Attempt {
    std::vector<std::string> problems;
    int underruns = 0;
    int staleRenders = 0;
};

class PulseClipPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<test::SoundServer>(test::SoundServer::Options{.keepSinksAwake = true, .required = false});
        if (server->running()) warmUp();
    }

    // A fresh null sink loses what the first stream plays into it; one short play settles it.
    static void warmUp() {
        test::ScratchDir scratch;
        test::writeClipFile(scratch.file("warm.wav"), 48000, 2, 24000);
        PulseConnection warmConnection(PulseConnection::Options{server->address().toStdString()});
        ClipPlayer warm([&] { return std::make_unique<PulseScheduledPlayer>(warmConnection); }, scratch.path());
        bool finished = false;
        warm.onFinished = [&] { finished = true; };
        warm.play(test::clipRecord("warm.wav", 24000, 48000), 0, std::nullopt, false);
        const auto deadline = Steady::now() + 3s;
        while (!finished && Steady::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    }
    static void TearDownTestSuite() {
        server.reset();
    }

    void SetUp() override {
        if (!server->running()) GTEST_SKIP() << "no PulseAudio server could be started";
        connection = std::make_unique<PulseConnection>(PulseConnection::Options{server->address().toStdString()});
        player = std::make_unique<ClipPlayer>(
            [this] {
                ++enginesMade;
                auto made = std::make_unique<PulseScheduledPlayer>(*connection);
                engineNow = made.get();
                return made;
            },
            dir.path());
        player->onFinished = [this] { events.push_back("finished"); };
        player->onFailed = [this] { events.push_back("failed"); };
    }

    void TearDown() override {
        // Not a failure, but worth seeing when a run was close to one.
        if (const auto health = engineNow ? engineNow->health() : PulseScheduledPlayer::Health{};
            health.underruns > 0 || health.starvations > 0)
            std::printf("the server ran dry %d times; the player queued nothing %d times (%lld frames)\n",
                        health.underruns, health.starvations, static_cast<long long>(health.starvedFrames));
        player.reset();
        if (server->running()) server->pactl({"set-default-sink", "kivtest"});
    }

    Recording makeClip(std::int64_t frames, double inF, double outF) {
        const QString name = QStringLiteral("%1.wav").arg(++files);
        test::writeClipFile(dir.file(name), 48000, 2, frames);
        return test::clipRecord(name, frames, 48000, inF, outF);
    }

    // Runs the event loop until `done` or the deadline: waiting for the real server, never timing.
    bool waitUntil(const std::function<bool()>& done, Clock::Duration limit) {
        const auto deadline = Steady::now() + limit;
        while (!done()) {
            if (Steady::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        return true;
    }
    // The default sink's monitor, once it delivers frames; none when it cannot be captured.
    std::unique_ptr<test::MonitorCapture> captureMonitor() {
        auto capture = std::make_unique<test::MonitorCapture>(server->address().toStdString(), "kivtest.monitor");
        if (!capture->ok() || !waitUntil([&] { return capture->frames() >= 9600; }, 3s)) return nullptr;
        return capture;
    }
    int underruns() const { return engineNow ? engineNow->health().underruns : 0; }

    // A check of what was heard, sample by sample or against the clock, holds only for a play the
    // server could keep fed: when it ran dry (a busy machine held this process back longer than the
    // stream's buffer lasts) it played silence and dropped samples, and the attempt proves nothing
    // either way. Likewise a playhead reading taken when the last render the engine knows of is older
    // than the position may run ahead of it (0.2 s). Such an attempt is made again, up to three times;
    // the first attempt without either must be exact. A capture that lost frames is always a failure.
    // Each attempt gets the default sink's monitor, captured afresh.
    void checkHeard(const std::function<Attempt(const test::MonitorCapture&)>& attempt) {
        for (int i = 0; i < 3; ++i) {
            const auto capture = captureMonitor();
            if (!capture) {
                ADD_FAILURE() << "the monitor could not be captured";
                return;
            }
            const int before = underruns();
            auto result = attempt(*capture);
            result.underruns += underruns() - before;
            if (result.underruns == 0 && result.staleRenders == 0) {
                for (const auto& problem : result.problems) ADD_FAILURE() << problem;
                return;
            }
            std::printf("attempt %d: the server ran dry %d times, %d readings without a fresh render; trying again\n",
                        i + 1, result.underruns, result.staleRenders);
            player->stop();
        }
        ADD_FAILURE() << "the server ran dry in every attempt";
    }
    static void expectWholeCapture(const test::MonitorCapture& capture) {
        if (capture.overflows() > 0 || capture.holeFrames() > 0)
            ADD_FAILURE() << "the capture lost frames: " << capture.overflows() << " overflows, " << capture.holeFrames()
                          << " frames missing";
    }

    void pump(Clock::Duration time) {
        waitUntil([] { return false; }, time);
    }

    static std::unique_ptr<test::SoundServer> server;
    test::ScratchDir dir;
    int files = 0;
    int enginesMade = 0;
    PulseScheduledPlayer* engineNow = nullptr;
    std::unique_ptr<PulseConnection> connection;
    std::unique_ptr<ClipPlayer> player;
    std::vector<std::string> events;
};

std::unique_ptr<test::SoundServer> PulseClipPlayerTest::server;

TEST_F(PulseClipPlayerTest, PlaysTheRightSamplesInOrderWithFades) {
    const auto clip = makeClip(96000, 0.25, 0.5);  // frames 24000 ..< 48000
    checkHeard([&](const test::MonitorCapture& capture) {
        Attempt result;
        events.clear();
        player->play(clip, 0, std::nullopt, false);
        if (!waitUntil([&] { return !events.empty(); }, 3s)) result.problems.push_back("the play did not end");
        if (events != std::vector<std::string>{"finished"}) result.problems.push_back("the play did not report its end once");
        pump(700ms);
        expectWholeCapture(capture);

        const auto left = leftOf(capture.samples());
        const auto start = startOf(left, [](std::int64_t k) { return ramp(24000 + k) * (k < fade ? ramp01(k) : 1.0f); });
        if (!start || static_cast<std::size_t>(*start + 24000 + 100) > left.size()) {
            result.problems.push_back("the clip was not heard whole");
            return result;
        }
        int wrong = 0;
        for (std::int64_t k = -std::min<std::int64_t>(*start, 100); k < 24000 + 100; ++k) {
            float expected = k < 0 || k >= 24000 ? 0.0f : ramp(24000 + k);
            if (k >= 0 && k < fade) expected *= ramp01(k);
            if (k >= 24000 - fade && k < 24000) expected *= 1.0f - ramp01(k - (24000 - fade));
            const float heard = left[static_cast<std::size_t>(*start + k)];
            if (std::abs(heard - expected) > tolerance && ++wrong < 5)
                result.problems.push_back("frame " + std::to_string(k) + ": " + std::to_string(heard) + " not " +
                                          std::to_string(expected));
        }
        if (wrong > 0) result.problems.push_back(std::to_string(wrong) + " frames wrong");
        return result;
    });
}

// A prepared output waits on the server as a corked stream that plays nothing; the play then starts
// that stream, and its opening is heard whole.
TEST_F(PulseClipPlayerTest, APreparedOutputWaitsCorkedAndThePlayStartsIt) {
    const auto clip = makeClip(96000, 0.25, 0.5);  // frames 24000 ..< 48000
    checkHeard([&](const test::MonitorCapture& capture) {
        Attempt result;
        events.clear();
        // An attempt made again starts where the last one's play has gone quiet and been corked.
        player->stop();
        pump(1200ms);
        player->prepare(clip);
        const auto stream = engineNow ? engineNow->streamIndex() : std::nullopt;
        if (!stream) {
            result.problems.push_back("no stream was connected ahead");
            return result;
        }
        if (engineNow->isRunning()) result.problems.push_back("the prepared stream runs");
        const QString inputs = server->pactlOutput({"list", "sink-inputs"});
        const auto at = inputs.indexOf(QStringLiteral("Sink Input #%1\n").arg(*stream));
        const QString entry = at < 0 ? QString() : inputs.mid(at);
        if (entry.isEmpty() || entry.indexOf("Corked: yes") != entry.indexOf("Corked:"))
            result.problems.push_back("the prepared stream is not on the server corked");
        const std::size_t before = capture.frames();
        pump(300ms);
        if (capture.firstSoundFrom(0)) result.problems.push_back("something was heard before the play");

        player->play(clip, 0, std::nullopt, false);
        if (engineNow->streamIndex() != stream) result.problems.push_back("the play connected another stream");
        if (!waitUntil([&] { return !events.empty(); }, 3s)) result.problems.push_back("the play did not end");
        pump(500ms);
        expectWholeCapture(capture);
        const auto left = leftOf(capture.samples());
        const auto start = startOf(left, [](std::int64_t k) { return ramp(24000 + k) * (k < fade ? ramp01(k) : 1.0f); });
        if (!start || static_cast<std::size_t>(*start) < before || static_cast<std::size_t>(*start + 4800) > left.size()) {
            result.problems.push_back("the opening was not heard");
            return result;
        }
        int wrong = 0;
        for (std::int64_t k = 0; k < 4800; ++k) {
            const float expected = ramp(24000 + k) * (k < fade ? ramp01(k) : 1.0f);
            if (std::abs(left[static_cast<std::size_t>(*start + k)] - expected) > tolerance) ++wrong;
        }
        if (wrong > 0) result.problems.push_back(std::to_string(wrong) + " frames of the opening wrong");
        return result;
    });
}

TEST_F(PulseClipPlayerTest, OneSecondLoopPlaysFiveSeamlessRepetitions) {
    const auto clip = makeClip(96000, 0.25, 0.75);  // frames 24000 ..< 72000
    checkHeard([&](const test::MonitorCapture& capture) {
        Attempt result;
        player->play(clip, 0, std::nullopt, true);
        pump(5400ms);
        if (!player->isPlaying()) result.problems.push_back("the loop stopped");
        player->stop();
        if (!events.empty()) result.problems.push_back("the loop reported an end");
        expectWholeCapture(capture);

        const auto left = leftOf(capture.samples());
        const auto start = startOf(left, [](std::int64_t k) { return ramp(24000 + k) * (k < fade ? ramp01(k) : 1.0f); });
        if (!start || static_cast<std::size_t>(*start + 5 * 48000) > left.size()) {
            result.problems.push_back("five repetitions were not heard");
            return result;
        }
        int wrong = 0;
        for (int r = 0; r < 5; ++r) {
            for (std::int64_t k = 0; k < 48000; ++k) {
                float expected = ramp(24000 + k);
                if (k < fade)
                    expected = r == 0 ? expected * ramp01(k) : (1.0f - ramp01(k)) * ramp(72000 + k) + ramp01(k) * expected;
                const float heard = left[static_cast<std::size_t>(*start + r * 48000 + k)];
                if (std::abs(heard - expected) > tolerance && ++wrong < 5)
                    result.problems.push_back("repetition " + std::to_string(r) + " frame " + std::to_string(k) + ": " +
                                              std::to_string(heard) + " not " + std::to_string(expected));
            }
        }
        if (wrong > 0) result.problems.push_back(std::to_string(wrong) + " frames wrong");
        return result;
    });
}

TEST_F(PulseClipPlayerTest, MovingTheEndHandleChangesWhereItLoops) {
    const auto capture = captureMonitor();
    ASSERT_NE(capture, nullptr);
    auto clip = makeClip(144000, 0.0, 2.0 / 3.0);  // a 2 s loop
    player->play(clip, 0, std::nullopt, true);
    pump(500ms);
    clip.outF = 1.0 / 3.0;  // now 1 s
    player->updateRegion(clip);
    const auto changed = capture->frames();
    pump(3500ms);
    player->stop();

    const auto left = leftOf(capture->samples());
    std::int64_t highest = 0;
    int wraps = 0;
    bool late = false;
    for (std::size_t i = changed + 48000; i < left.size(); ++i) {
        if (std::abs(left[i]) < 1e-4f) continue;
        const auto frame = fileFrameOf(left[i]);
        highest = std::max(highest, frame);
        if (frame > 40000) late = true;
        if (frame < 1000 && late) {
            ++wraps;
            late = false;
        }
    }
    EXPECT_LT(highest, 48000 + 8);
    EXPECT_GE(wraps, 2);
}

TEST_F(PulseClipPlayerTest, PlayheadStaysWithinTenMillisecondsOfTheSoundHeard) {
    const auto clip = makeClip(48000 * 4, 0.0, 1.0);
    checkHeard([&](const test::MonitorCapture& capture) {
        Attempt result;
        player->play(clip, 0, std::nullopt, false);
        std::vector<std::pair<Steady::time_point, double>> readings;
        for (int i = 0; i < 12; ++i) {
            pump(200ms);
            const auto now = Steady::now();
            const auto render = player->engine().lastRenderTime();
            if (!render || now - render->hostTime > 200ms) {
                ++result.staleRenders;
                continue;
            }
            readings.emplace_back(now, player->position(now));
        }
        pump(400ms);
        expectWholeCapture(capture);
        const auto left = leftOf(capture.samples());
        for (const auto& [when, position] : readings) {
            const auto index = capture.frameAt(when);
            if (!index || static_cast<std::size_t>(*index) >= left.size()) {
                result.problems.push_back("no sound captured for the reading at " + std::to_string(position));
                continue;
            }
            const double heard = static_cast<double>(fileFrameOf(left[static_cast<std::size_t>(*index)])) / 48000.0;
            if (std::abs(position - heard) > 0.010)
                result.problems.push_back("the playhead said " + std::to_string(position) + " s while " +
                                          std::to_string(heard) + " s was heard");
        }
        return result;
    });
}

TEST_F(PulseClipPlayerTest, DefaultOutputChangeMidPlayRecovers) {
    test::MonitorCapture second(server->address().toStdString(), "kivtest2.monitor");
    ASSERT_TRUE(second.ok());
    const auto clip = makeClip(96000, 0.0, 1.0);
    player->play(clip, 0, std::nullopt, true);
    // A busy server can take a while to start playing: the change comes once half a second is heard.
    ASSERT_TRUE(waitUntil([&] { return player->position(Steady::now()) >= 0.5; }, 5s));
    const double heardBefore = player->position(Steady::now());
    const auto changedAt = Steady::now();
    ASSERT_TRUE(server->pactl({"set-default-sink", "kivtest2"}));
    ASSERT_TRUE(waitUntil([&] { return player->outputRestarts() >= 1; }, 2s));
    const auto heardThen = player->startPosition();
    EXPECT_NEAR(heardThen, heardBefore, 0.3);
    const auto sound = [&] {
        const auto samples = second.samples();
        for (float sample : samples)
            if (std::abs(sample) > 1e-4f) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(sound, 2s));
    EXPECT_LT(Steady::now() - changedAt, 1s);
    pump(300ms);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(player->looping());
    EXPECT_TRUE(events.empty());
}

TEST_F(PulseClipPlayerTest, OutputSinkRemovedMidPlayRecovers) {
    const auto module = server->pactlOutput({"load-module", "module-null-sink", "sink_name=kivgone", "rate=48000"});
    ASSERT_FALSE(module.isEmpty());
    server->pactl({"set-default-sink", "kivgone"});
    const auto clip = makeClip(96000, 0.0, 1.0);
    player->play(clip, 0, std::nullopt, true);
    pump(500ms);
    server->pactl({"set-default-sink", "kivtest"});
    server->pactl({"unload-module", module});
    ASSERT_TRUE(waitUntil([&] { return player->outputRestarts() >= 1 || !events.empty(); }, 3s));
    pump(300ms);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(events.empty());
}

TEST_F(PulseClipPlayerTest, CorkedStreamIsAStallAndASecondStallIsReported) {
    // The watch counts 2 s from the last new frame it saw; the engine may have learnt of that frame a
    // little before the cork, and it was measured at its render's host time or later. So the 2 s are
    // counted from that host time, which the test follows while it waits.
    std::optional<RenderTime> lastRender;
    Steady::time_point lastNewFrameAt{};
    const auto followRender = [&] {
        const auto render = player->engine().lastRenderTime();
        if (render && (!lastRender || render->sampleTime != lastRender->sampleTime)) lastNewFrameAt = render->hostTime;
        lastRender = render;
    };
    const auto runFor = [&](Clock::Duration time) { waitUntil([&] { followRender(); return false; }, time); };

    const auto clip = makeClip(48000 * 20, 0.0, 1.0);
    player->play(clip, 0, std::nullopt, false);
    runFor(500ms);
    auto corkedAt = Steady::now();
    player->engine().pause();  // the stream stops rendering
    ASSERT_TRUE(waitUntil([&] {
        if (enginesMade >= 2) return true;
        followRender();
        return false;
    }, 4s));
    EXPECT_GE(Steady::now() - std::max(lastNewFrameAt, corkedAt - 1s), 2000ms);
    EXPECT_LT(Steady::now() - corkedAt, 2600ms);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->recoveries(), 1);
    EXPECT_TRUE(DiagnosticsLog::shared().tail(4096).contains("[player] stalled at"));

    lastRender.reset();
    runFor(500ms);
    corkedAt = Steady::now();
    player->engine().pause();
    ASSERT_TRUE(waitUntil([&] {
        if (!events.empty()) return true;
        followRender();
        return false;
    }, 4s));
    EXPECT_GE(Steady::now() - std::max(lastNewFrameAt, corkedAt - 1s), 2000ms);
    EXPECT_EQ(events, (std::vector<std::string>{"finished", "failed"}));
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(PulseClipPlayerTest, ServerKilledMidPlayEndsThePlay) {
    auto own = std::make_unique<test::SoundServer>(test::SoundServer::Options{.keepSinksAwake = true, .required = false});
    ASSERT_TRUE(own->running());
    PulseConnection ownConnection(PulseConnection::Options{own->address().toStdString()});
    ClipPlayer ownPlayer([&] { return std::make_unique<PulseScheduledPlayer>(ownConnection); }, dir.path());
    std::vector<std::string> ownEvents;
    ownPlayer.onFinished = [&] { ownEvents.push_back("finished"); };
    ownPlayer.onFailed = [&] { ownEvents.push_back("failed"); };
    const auto clip = makeClip(48000 * 10, 0.0, 1.0);
    ownPlayer.play(clip, 0, std::nullopt, true);
    pump(300ms);
    own.reset();
    ASSERT_TRUE(waitUntil([&] { return !ownEvents.empty(); }, 8s));
    EXPECT_FALSE(ownPlayer.isPlaying());
    EXPECT_EQ(ownEvents.front(), "finished");
}

}  // namespace
}  // namespace kiv
