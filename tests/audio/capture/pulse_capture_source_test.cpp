/*
 * Plays known sine tones into a test sound server and judges the capture by how loud each tone is
 * in what arrived. A PulseCaptureSource hands its frames to a FrameCollector through a callback,
 * and secondAfter cuts one second out of them for toneLevel. The fixture supplies the server, its
 * connection and a searchable log, so a test can also check how the capture reacted. When
 * something changes mid-take, the tests count the settling frames from after the change, so that
 * audio from before it does not decide the result.
 */
#include "audio/pulse_capture_source.h"
#include "audio/source_catalog.h"
#include "capture_test_support.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_probe_tone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using test::FrameCollector;
using test::TonePlayer;
using test::toneLevel;

// The tones have different frequencies so that one recording can tell them apart. Each is a whole
// number of hertz and so completes whole cycles in the 48000-frame window of secondAfter.
constexpr double rate = 48000;
constexpr double toneA = 440;
constexpr double toneB = 660;
constexpr double ownTone = 1000;
// The tones play at −12 dBFS; a moment's underrun of a busy machine may take a little of that.
constexpr double heardLevel = -24;

// Takes a second of what came after the first `settle` frames.
std::vector<float> secondAfter(const FrameCollector& collector, std::size_t settle) {
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that has one
    // to return. If too few frames come, the resize below pads with zeros, so the caller still
    // gets 48000 samples.
    EXPECT_TRUE(collector.waitForFrames(settle + 48000));
    auto left = collector.left(settle);
    left.resize(48000);
    return left;
}

// Waits (bounded) for the source's first rebuild after a change of output.
void waitForRebuild(const PulseCaptureSource& source) {
    // The five seconds run from this call, so call it right after the change. Running out of time
    // reports nothing here: the caller has to check rebuilds() itself.
    const auto changed = std::chrono::steady_clock::now();
    while (source.rebuilds() == 0 && std::chrono::steady_clock::now() - changed < 5s) {
        std::this_thread::sleep_for(10ms);
    }
}

class PulseCaptureSourceTest : public ::testing::Test {
protected:
    // Declared before the reference below, which is bound from it: members are initialised in the
    // order of declaration.
    test::SoundServer server;
    PulseConnection& connection = server.connection();
    // Lines are added and searched under one mutex, since the capture may log from another thread
    // while a test is polling logged().
    CaptureLog log{[this](const QString& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    }};
    bool logged(const QString& text) {
        std::lock_guard lock(linesMutex);
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
    }
    std::mutex linesMutex;
    std::vector<QString> lines;
};

TEST_F(PulseCaptureSourceTest, AllAudioHearsOtherProgramsButNotOurOwnSound) {
    TonePlayer a(server, "Tone A", "org.kiv.test.tonea", toneA);
    TonePlayer b(server, "Tone B", "org.kiv.test.toneb", toneB);
    // Our own tone goes out over the same connection the source is given. Its amplitude of 0.25 is
    // 20·log10(0.25), about −12 dBFS, as loud as the other tones, so its absence is not a matter
    // of level.
    ProbeTone own(connection, ownTone, 0.25f);
    own.start();
    own.setAudible(true);

    PulseCaptureSource source(log, PulseCaptureSource::EverythingButSelf{}, connection);
    FrameCollector collector;
    const auto format = source.start(collector.callback());
    EXPECT_EQ(format, (SystemAudioFormat{rate, 2, true}));
    // 9600 frames are 0.2 s at 48000 Hz: the start of the capture is left out of the judged
    // second.
    const auto heard = secondAfter(collector, 9600);
    source.stop();

    EXPECT_GT(toneLevel(heard, toneA, rate), heardLevel);
    EXPECT_GT(toneLevel(heard, toneB, rate), heardLevel);
    EXPECT_LT(toneLevel(heard, ownTone, rate), -60);
}

TEST_F(PulseCaptureSourceTest, OneApplicationIsHeardAlone) {
    TonePlayer a(server, "Tone A", "org.kiv.test.tonea", toneA);
    TonePlayer b(server, "Tone B", "org.kiv.test.toneb", toneB);
    const auto app = SourceCatalog::app(connection, "org.kiv.test.tonea");
    ASSERT_TRUE(app.has_value());
    // The "processes" of an app are sink-input indices here, not process ids, which is why the
    // list can go straight into the capture target below.
    EXPECT_EQ(app->processes, std::vector<std::uint32_t>{a.sinkInput()});

    PulseCaptureSource source(log, PulseCaptureSource::Processes{app->processes}, connection);
    FrameCollector collector;
    source.start(collector.callback());
    const auto heard = secondAfter(collector, 9600);
    source.stop();

    EXPECT_GT(toneLevel(heard, toneA, rate), heardLevel);
    EXPECT_LT(toneLevel(heard, toneB, rate), -60);
}

TEST_F(PulseCaptureSourceTest, ACorkedStreamStillGivesPacedSilence) {
    TonePlayer a(server, "Tone A", "org.kiv.test.tonea", toneA);
    // Corked before the capture starts, so that none of the tone is in the recording and the peak
    // can be compared with exactly zero.
    a.send("cork");
    PulseCaptureSource source(log, PulseCaptureSource::Processes{{a.sinkInput()}}, connection);
    FrameCollector collector;
    source.start(collector.callback());
    // The first 0.1 s is kept out of the timing, so a slow start does not count against the rate.
    // The 24000 frames that follow should take about half a second; the tolerance of 15% accepts
    // 40800 to 55200 frames per second.
    ASSERT_TRUE(collector.waitForFrames(4800));
    const auto from = std::chrono::steady_clock::now();
    const auto before = collector.frames();
    ASSERT_TRUE(collector.waitForFrames(before + 24000));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    const auto heard = collector.left(0);
    source.stop();

    // Frames keep coming at the output's rate (give or take a fragment), and all of them are silence.
    EXPECT_NEAR(static_cast<double>(collector.frames() - before) / seconds, rate, rate * 0.15);
    EXPECT_EQ(test::peakOf(heard), 0.0);
}

TEST_F(PulseCaptureSourceTest, StreamsThatStartDuringATakeJoinIt) {
    PulseCaptureSource source(log, PulseCaptureSource::EverythingButSelf{}, connection);
    FrameCollector collector;
    source.start(collector.callback());
    ASSERT_TRUE(collector.waitForFrames(4800));
    TonePlayer a(server, "Tone A", "org.kiv.test.tonea", toneA);
    // Read once the player exists: the frames before this point were captured without it and would
    // dilute the tone.
    const auto joined = collector.frames();
    const auto heard = secondAfter(collector, joined + 9600);
    source.stop();
    EXPECT_GT(toneLevel(heard, toneA, rate), heardLevel);
}

TEST_F(PulseCaptureSourceTest, ADefaultSinkSwitchRebuildsWithinTheRetryBudget) {
    TonePlayer a(server, "Tone A", "org.kiv.test.tonea", toneA);
    PulseCaptureSource source(log, PulseCaptureSource::EverythingButSelf{}, connection);
    // Atomic because the handler may run on another thread than the test.
    std::atomic<bool> interrupted{false};
    source.setOnInterrupted([&](const QString&) { interrupted = true; });
    FrameCollector collector;
    source.start(collector.callback());
    // Frames must be flowing before the switch, or the test would exercise a start on the new sink
    // rather than a move in mid-take.
    ASSERT_TRUE(collector.waitForFrames(9600));

    ASSERT_TRUE(server.pactl({"set-default-sink", "kivtest2"}));
    waitForRebuild(source);
    EXPECT_EQ(source.rebuilds(), 1);
    // The server moves the stream to the new default as well; whichever news comes first starts the move.
    EXPECT_TRUE(logged("mid-take: moving the tap"));
    // The count is taken after the rebuild, so the tone has to be heard through the new tap;
    // frames from the old one cannot satisfy the check.
    const auto heard = secondAfter(collector, collector.frames() + 9600);
    source.stop();
    EXPECT_FALSE(interrupted);
    EXPECT_GT(toneLevel(heard, toneA, rate), heardLevel);
}

// Moves a sink-input and waits (bounded) until the server lists it on that sink. PipeWire's session
// manager confirms a move at once but now and then does not carry it out: the move is asked again.
bool moveTo(const test::SoundServer& server, const QString& stream, const QString& sink) {
    // The short list of sink-inputs names a stream's sink by index, while callers pass the sink's
    // name, so the name is looked up first: field 0 is the index and field 1 the name.
    QString sinkIndex;
    for (const auto& line : server.pactlOutput({"list", "short", "sinks"}).split('\n')) {
        const auto fields = line.split('\t');
        if (fields.size() > 1 && fields[1] == sink) sinkIndex = fields[0];
    }
    const auto listedThere = [&] {
        for (const auto& line : server.pactlOutput({"list", "short", "sink-inputs"}).split('\n')) {
            const auto fields = line.split('\t');
            if (fields.size() > 1 && fields[0] == stream) return fields[1] == sinkIndex;
        }
        return false;
    };
    // Up to three requests, each watched for two seconds. A request that pactl itself rejects ends
    // the attempt at once, as asking again is meant for moves that were accepted but not carried
    // out.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!server.pactl({"move-sink-input", stream, sink})) return false;
        const auto asked = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - asked < 2s) {
            if (listedThere()) return true;
            std::this_thread::sleep_for(50ms);
        }
    }
    return false;
}

// One row of the move test: where the stream starts and goes, whether the tone is heard on either
// side of the move, and the log text expected after "stream N ".
struct Move {
    const char* name;
    bool oneApplication;  // else everything but this process
    QString startsOn;     // the sink the other program plays on when the capture starts
    QString movesTo;
    bool heardBefore;
    bool heardAfter;
    QString logged;
};

// PulseAudio ends the monitor of a moved stream and PipeWire keeps it: either way the capture follows
// what the server says, and nothing is rebuilt.
TEST_F(PulseCaptureSourceTest, MovedStreamsAreFollowedTheSameOnEveryServer) {
    const Move moves[] = {
        {"all audio leaves out a stream moved away", false, "kivtest", "kivtest2", true, false,
         "moved to another output: left out of the capture"},
        {"all audio takes in a stream moved to its output", false, "kivtest2", "kivtest", false, true,
         "moved to this output: captured"},
        {"one application is followed to another output", true, "kivtest", "kivtest2", true, true,
         "moved to another output: following it"},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        TonePlayer a(server, "Tone A", "org.kiv.test.tonea", toneA);
        const QString stream = QString::number(a.sinkInput());
        // Placed before the source is made, so the capture starts with the stream already on the
        // row's first sink and this move is not one it has to follow.
        ASSERT_TRUE(moveTo(server, stream, move.startsOn));
        // Both arms are wrapped in Target because a conditional expression needs a common type,
        // and the two kinds of target are separate types.
        const PulseCaptureSource::Target target = move.oneApplication
                                                      ? PulseCaptureSource::Target{PulseCaptureSource::Processes{{a.sinkInput()}}}
                                                      : PulseCaptureSource::Target{PulseCaptureSource::EverythingButSelf{}};
        PulseCaptureSource source(log, target, connection);
        FrameCollector collector;
        source.start(collector.callback());
        const auto before = secondAfter(collector, 9600);
        EXPECT_EQ(toneLevel(before, toneA, rate) > heardLevel, move.heardBefore);

        ASSERT_TRUE(moveTo(server, stream, move.movesTo));
        const auto moved = std::chrono::steady_clock::now();
        // The log line shows that the capture has dealt with the move, which can come later than
        // the server listing it. The stream's index in the text ties the line to this row's
        // player.
        while (!logged("stream " + stream + " " + move.logged) && std::chrono::steady_clock::now() - moved < 5s)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(logged("[tap] stream " + stream + " " + move.logged)) << server.pactlOutput({"list", "short", "sink-inputs"}).toStdString() << "\n" << server.pactlOutput({"list", "short", "sinks"}).toStdString();
        const auto after = secondAfter(collector, collector.frames() + 9600);
        source.stop();
        EXPECT_EQ(source.rebuilds(), 0);
        // A tone that should be gone must be under −60, not just under heardLevel, so a faint
        // remainder between −60 and −24 fails the row.
        if (move.heardAfter) EXPECT_GT(toneLevel(after, toneA, rate), heardLevel);
        else EXPECT_LT(toneLevel(after, toneA, rate), -60);
    }
}

TEST_F(PulseCaptureSourceTest, UpdatedProcessesChangeWhatIsHeard) {
    TonePlayer a(server, "Tone A", "org.kiv.test.tonea", toneA);
    TonePlayer b(server, "Tone B", "org.kiv.test.toneb", toneB);
    PulseCaptureSource source(log, PulseCaptureSource::Processes{{a.sinkInput()}}, connection);
    FrameCollector collector;
    source.start(collector.callback());
    ASSERT_TRUE(collector.waitForFrames(4800));
    // The log is checked right after this call without waiting, so the line has to be written
    // before updateProcesses returns.
    source.updateProcesses({b.sinkInput()});
    EXPECT_TRUE(logged(QString("[tap] app processes now [%1] (status 0)").arg(b.sinkInput())));
    const auto heard = secondAfter(collector, collector.frames() + 9600);
    source.stop();
    EXPECT_GT(toneLevel(heard, toneB, rate), heardLevel);
    EXPECT_LT(toneLevel(heard, toneA, rate), -60);
}

// A target that cannot be started, with the step and detail its CaptureError must carry.
struct StartFailure {
    PulseCaptureSource::Target target;
    QString step;
    QString detail;
};

TEST_F(PulseCaptureSourceTest, StartFailures) {
    const StartFailure cases[] = {
        {PulseCaptureSource::Processes{}, "app processes", "none"},
        {PulseCaptureSource::SelfOnly{}, "own process object", "not playing audio yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step.toStdString());
        PulseCaptureSource source(log, c.target, connection);
        try {
            source.start([](std::span<const KIVAudioBuffer>, std::uint32_t) {});
            // ADD_FAILURE does not leave the test, so the remaining cases still run when one
            // source starts unexpectedly.
            ADD_FAILURE() << "started";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.step(), c.step);
            EXPECT_EQ(error.detail(), c.detail);
        }
    }
}

}  // namespace
}  // namespace kiv
