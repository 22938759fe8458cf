#include "desktop.h"
#include "heard_sound.h"

#include "analysis/test_audio.h"

#include "player/monitor_capture.h"
#include "support/wait_until.h"
#include "views/main_window_geometry.h"
#include "views/player_geometry.h"

#include <QFileInfo>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

constexpr double toneHz = 440;
// Bytes of a take's file per second at the capture's 48 kHz stereo float.
constexpr qint64 bytesPerSecond = 48000 * 2 * 4;

MATCHER_P(NearHz, hz, "") { return arg && std::abs(*arg - hz) < hz * 0.03; }

class ClipLife : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.x.isRunning()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(desktop.ready());
        desktop.home.skipFirstRun();
    }

    std::unique_ptr<RunningProgram> launchToMainWindow() {
        auto program = desktop.launch();
        if (program && !desktop.waitForMainWindow()) ADD_FAILURE() << program->log().toStdString();
        return program;
    }
    // Ctrl+R with another program playing; true once the take's file holds about `seconds`.
    bool startTake(RunningProgram& program, double seconds = 2) {
        if (!desktop.pressUntil(keys::r, {OtherXClient::controlL},
                                [&] { return program.log().contains("[recorder] start requested"); }))
            return false;
        return waitUntil([&] {
            const QStringList takes = desktop.takeFiles();
            return takes.size() == 1 && QFileInfo(takes[0]).size() > seconds * bytesPerSecond;
        }, 30000ms);
    }
    QString master(const Recording& clip) const { return desktop.home.recordings() + "/" + clip.masterFile; }
    QString peaks(const Recording& clip) const { return desktop.home.data() + "/Peaks/" + clip.peaksFile.value_or("none"); }
    // Stops the take with Ctrl+R; true once its clip is in the library and analysed.
    bool stopTake() {
        // A stop that worked is never pressed again: a second press would start another take.
        return desktop.pressUntil(keys::r, {OtherXClient::controlL}, [&] { return desktop.home.library().size() == 1; },
                                  10000ms) &&
               waitUntil([&] { return desktop.home.library()[0].analyzed; }, 60000ms);
    }
    // Plays the selected clip with Space (after Down, which selects the list's first clip, when asked);
    // what the sink's monitor heard from the press on. Nothing else may be playing.
    HeardSound play(bool selectFirst = false) {
        MonitorCapture monitor(desktop.sound.address().toStdString(), "kivtest.monitor");
        EXPECT_TRUE(waitUntil([&] { return monitor.ok(); }));
        auto heard = [&] { return HeardSound{48000, 2, monitor.samples()}; };
        const bool played = waitUntil([&] {
            if (selectFirst) desktop.typeInMainWindow(keys::down);
            desktop.typeInMainWindow(keys::space);
            return waitUntil([&] { return heard().tone().has_value(); }, 8000ms);
        }, 60000ms);
        EXPECT_TRUE(played);
        // The clip plays to its end: until the monitor has been silent for a while after the tone.
        waitUntil([&] {
            const HeardSound sound = heard();
            return sound.loudSeconds() > 1 && sound.from(sound.frames() - std::min<std::size_t>(sound.frames(), 24000)).loudSeconds() == 0;
        }, 15000ms);
        return heard();
    }

    Desktop desktop;
};

// Another program's tone recorded with Ctrl+R becomes a clip of the take's length with its waveform and
// its analysis; Space plays it to the speakers; Backspace deletes it and Ctrl+Z brings it back with its
// files; after Ctrl+Q the next launch has it as it was, and still plays it.
TEST_F(ClipLife, RecordPlayDeleteUndoQuitAndRelaunch) {
    Recording kept;
    {
        const auto program = launchToMainWindow();
        ASSERT_TRUE(program);
        {
            TonePlayer tone(desktop.sound, "Tone", "org.example.Tone", toneHz);
            ASSERT_TRUE(tone.started());
            ASSERT_TRUE(startTake(*program)) << program->log().toStdString();
            ASSERT_TRUE(stopTake()) << program->log().toStdString();
        }
        kept = desktop.home.library()[0];

        const HeardSound take = readSoundFile(master(kept));
        ASSERT_GT(take.frames(), 0u) << master(kept).toStdString();
        EXPECT_GE(take.seconds(), 1.9);
        EXPECT_NEAR(kept.duration, take.seconds(), 0.05);
        EXPECT_THAT(take.tone(), NearHz(toneHz));
        EXPECT_GT(take.loudSeconds(), take.seconds() - 0.5);
        EXPECT_TRUE(QFileInfo::exists(peaks(kept))) << peaks(kept).toStdString();

        const HeardSound played = play();
        EXPECT_THAT(played.tone(), NearHz(toneHz));
        EXPECT_NEAR(played.loudSeconds(), kept.duration, 0.35);

        ASSERT_TRUE(desktop.pressUntil(keys::backspace, {}, [&] {
            return !QFileInfo::exists(master(kept)) && desktop.home.library().empty();
        }, 10000ms)) << program->log().toStdString();
        EXPECT_FALSE(QFileInfo::exists(peaks(kept)));
        ASSERT_TRUE(desktop.pressUntil(keys::z, {OtherXClient::controlL}, [&] {
            return QFileInfo::exists(master(kept)) && desktop.home.library().size() == 1;
        }, 10000ms)) << program->log().toStdString();
        EXPECT_TRUE(QFileInfo::exists(peaks(kept)));
        EXPECT_EQ(desktop.home.library()[0], kept);

        desktop.typeInMainWindow(keys::q, {OtherXClient::controlL});
        EXPECT_TRUE(program->waitForExit());
        EXPECT_TRUE(program->quitCleanly()) << program->log().toStdString();
        EXPECT_TRUE(program->markers().isEmpty());
    }
    ASSERT_EQ(desktop.home.library().size(), 1u);
    EXPECT_EQ(desktop.home.library()[0], kept);

    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    EXPECT_FALSE(desktop.firstRunWindow());
    // The list's first clip, selected with Down, plays as it did.
    const HeardSound played = play(true);
    EXPECT_THAT(played.tone(), NearHz(toneHz));
    ASSERT_EQ(desktop.home.library().size(), 1u);
    EXPECT_EQ(desktop.home.library()[0], kept);
    EXPECT_TRUE(QFileInfo::exists(master(kept)));
    EXPECT_TRUE(QFileInfo::exists(peaks(kept)));
}

// Music from another program, recorded, gets its key and tempo once the analysis lands.
TEST_F(ClipLife, ARecordedSongGetsItsKeyAndTempo) {
    const ScratchDir scratch;
    const QString song = scratch.file("song.wav");
    // C, F, G and A minor, a bar each at 120 beats a minute, with a tick on every beat.
    writeAudio(song, interleave(barTrack(120, 12, 48000, 0.25, 0), 2), 2, 48000);
    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    {
        QProcess player;
        player.start("paplay", {"-s", desktop.sound.address(), song});
        ASSERT_TRUE(player.waitForStarted());
        ASSERT_TRUE(startTake(*program, 8)) << program->log().toStdString();
        ASSERT_TRUE(stopTake()) << program->log().toStdString();
        player.kill();
        player.waitForFinished();
    }
    const Recording kept = desktop.home.library()[0];
    EXPECT_GE(kept.duration, 7.9);
    ASSERT_TRUE(kept.key.has_value());
    EXPECT_THAT(*kept.key, testing::AnyOf(QString("C major"), QString("A minor")));
    EXPECT_FALSE(kept.chords.empty());
    ASSERT_TRUE(kept.tempo.has_value());
    EXPECT_NEAR(*kept.tempo, 120, 1);
}

// The start handle dragged with the mouse to the middle of the waveform keeps the clip's second half:
// Space then plays only that.
TEST_F(ClipLife, DraggingTheStartHandleTrimsWhatPlays) {
    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    {
        TonePlayer tone(desktop.sound, "Tone", "org.example.Tone", toneHz);
        ASSERT_TRUE(tone.started());
        ASSERT_TRUE(startTake(*program, 3)) << program->log().toStdString();
        ASSERT_TRUE(stopTake()) << program->log().toStdString();
    }
    const Recording whole = desktop.home.library()[0];
    // Only the take's first moments, before the tone reached the capture, are left out.
    ASSERT_LT(whole.inF, 0.05);

    // The waveform's strip where the player pane puts it for the window's size; the start handle
    // stands where the kept part starts.
    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    const PlayerGeometry pane = PlayerGeometry::make(MainWindowGeometry::layoutFor(window->frame.width(), window->frame.height(), false));
    const qreal stripWidth = 5 * pane.barCount - 3;
    const QPoint handle = window->frame.topLeft() + QPointF(pane.wave.x() + whole.inF * stripWidth, pane.wave.y() + pane.waveHeight / 2).toPoint();
    desktop.person.drag(handle.x(), handle.y(), window->frame.left() + qRound(pane.wave.x() + stripWidth / 2), handle.y());
    ASSERT_TRUE(waitUntil([&] { return desktop.home.library()[0].inF > whole.inF + 0.1; })) << program->log().toStdString();
    const Recording trimmed = desktop.home.library()[0];
    EXPECT_NEAR(trimmed.inF, 0.5, 0.05);
    EXPECT_EQ(trimmed.outF, whole.outF);

    const HeardSound played = play();
    EXPECT_THAT(played.tone(), NearHz(toneHz));
    EXPECT_NEAR(played.loudSeconds(), trimmed.duration * (trimmed.outF - trimmed.inF), 0.35);
}

// A program killed in the middle of a take leaves the take's file: the next launch makes it a clip
// with the audio it holds.
TEST_F(ClipLife, TakeOfAKilledProgramIsAClipAtTheNextLaunch) {
    {
        TonePlayer tone(desktop.sound, "Tone", "org.example.Tone", toneHz);
        ASSERT_TRUE(tone.started());
        const auto program = launchToMainWindow();
        ASSERT_TRUE(program);
        ASSERT_TRUE(startTake(*program)) << program->log().toStdString();
        ASSERT_TRUE(program->kill());
    }
    ASSERT_EQ(desktop.takeFiles().size(), 1);
    const HeardSound left = readSoundFile(desktop.takeFiles()[0]);

    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitUntil([&] { return desktop.home.library().size() == 1; }, 30000ms)) << program->log().toStdString();
    const Recording adopted = desktop.home.library()[0];
    const HeardSound take = readSoundFile(master(adopted));
    EXPECT_GE(take.seconds(), 1.5);
    EXPECT_GE(take.seconds(), left.seconds() - 0.05);
    EXPECT_NEAR(adopted.duration, take.seconds(), 0.05);
    EXPECT_THAT(take.tone(), NearHz(toneHz));
}

}  // namespace
}  // namespace kiv::test
