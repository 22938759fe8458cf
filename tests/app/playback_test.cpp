// Playback of the model through the real clip player on the test's sound server; the model's own timers
// (the playhead follow, the chord click delay, the Space key's double press) run in virtual time.
#include "support/model_fixture.h"

#include "audio/clip_player.h"
#include "audio/playback_stalled_error.h"
#include "support/sound_clip.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// The sample rate of the masters written here. The frame numbers in the tests are seconds of the
// file times this, so 72000 is 1.5 s.
constexpr double rate = 48000;

class Playback : public ModelTest {
protected:
    // A clip whose master is a real CAF of a quiet sine, `seconds` long.
    Recording soundClip(const QString& title, double seconds) {
        // The clip's duration and the length of its master must agree, since handles are fractions
        // of the duration while the player counts frames of the file.
        Recording clip = clipWithFiles(title, false);
        clip.duration = seconds;
        writeSoundMaster(clip, seconds, rate);
        return clip;
    }
    // A 4 s clip at 120 BPM with two chords, 1.0–1.5 s and 1.5–2.0 s.
    Recording chordClip() {
        // At 120 BPM a beat lasts 0.5 s, so each chord is one beat long. As fractions of the 4 s
        // clip they run from 0.25 to 0.375 and from 0.375 to 0.5.
        Recording clip = soundClip(QStringLiteral("Chords"), 4);
        clip.bpm = 120;
        clip.tempo = 120.0;
        clip.firstBeat = 0.0;
        clip.chords = {{QStringLiteral("E♭ major"), 1.0, 1.5, std::nullopt}, {QStringLiteral("C minor"), 1.5, 2.0, std::nullopt}};
        return clip;
    }
    // Runs the sound server's callbacks until `done`, moving the model's clock on as fast as real time
    // goes: the sound plays in real time, and a clock that ran ahead would see the output as stalled.
    bool playUntil(const std::function<bool()>& done) {
        QElapsedTimer real;
        real.start();
        // Real time already passed on to the clock. Each round adds only the difference: rounds at
        // 5 ms and 12 ms move the clock by 5 and then 7 ms.
        std::int64_t moved = 0;
        return settleUntil([&] {
            const std::int64_t now = real.nsecsElapsed();
            clock.advance(std::chrono::nanoseconds(now - moved));
            moved = now;
            return done();
        });
    }
    // Where in the file the player started reading, in frames. The player must have been given
    // something to play, as front() of an empty list is undefined.
    static std::int64_t firstFrame(const AppModel& model) { return model.player().pieces().front().frame; }
};

TEST_F(Playback, PlaysPausesAndResumesWhereItWasHeard) {
    auto model = makeModel({soundClip(QStringLiteral("Tone"), 3)});
    model->playback().play();
    ASSERT_TRUE(model->playback().isPlaying());
    ASSERT_TRUE(model->player().isPlaying());
    EXPECT_TRUE(model->playback().isFollowing());
    // Playing past 0.3 s first makes the resume distinguishable from a fresh start at 0.
    ASSERT_TRUE(playUntil([&] { return model->playhead()->position() > 0.3; }));

    model->playback().pause();
    EXPECT_FALSE(model->playback().isPlaying());
    // Paused is still active; only idle, after a stop or the clip's end, is not.
    EXPECT_TRUE(model->playback().isActive());
    EXPECT_FALSE(model->player().isPlaying());
    const double paused = model->playhead()->position();
    EXPECT_GT(paused, 0.0);

    model->playback().play();
    ASSERT_TRUE(model->player().isPlaying());
    // The tolerance of 1 ms is 48 frames at this rate.
    EXPECT_NEAR(static_cast<double>(firstFrame(*model)) / rate, paused, 1e-3);
}

TEST_F(Playback, AClipPlayedToItsEndReturnsToIdle) {
    auto model = makeModel({soundClip(QStringLiteral("Short"), 0.3)});
    model->playback().play();
    ASSERT_TRUE(model->playback().isPlaying());
    ASSERT_TRUE(playUntil([&] { return !model->playback().isPlaying(); }));
    // The whole report must equal the idle one, so the position, chord and end have been reset
    // too.
    EXPECT_EQ(model->playback().current(), PlaybackReport::idle());
    EXPECT_FALSE(model->playback().isActive());
}

TEST_F(Playback, ALoopedClipWrapsAndFollowsItsHandles) {
    Recording clip = soundClip(QStringLiteral("Loop"), 0.6);
    auto model = makeModel({clip});
    model->playback().toggleLoop();
    model->playback().play();
    EXPECT_TRUE(model->player().looping());
    // Nothing feeds reports by hand here: the pass is counted from what the real player reports as
    // it wraps.
    ASSERT_TRUE(playUntil([&] { return model->playback().loopPasses() >= 1; }));
    EXPECT_TRUE(model->playback().isPlaying());

    // A trim step while the loop plays moves the loop instead of stopping it.
    model->edits().stepHandle(TrimRules::Handle::end, false, true, std::nullopt);
    EXPECT_TRUE(model->playback().isPlaying());
    EXPECT_TRUE(model->player().isPlaying());
    // Without the loop, the same step stops playback.
    model->playback().toggleLoop();
    model->edits().stepHandle(TrimRules::Handle::end, false, true, std::nullopt);
    // The clip is still selected and only its loop is off, so the different outcome of the same
    // step comes from the loop alone.
    EXPECT_FALSE(model->playback().isPlaying());
    EXPECT_FALSE(model->player().isPlaying());
}

TEST_F(Playback, SpaceKey) {
    struct Case {
        const char* name;
        std::optional<double> pausedAt;  // none: idle at 0
        std::chrono::milliseconds between;
        bool playing;
        std::optional<double> restartedFrom;  // the second press played from here
    };
    // A gap of 300 ms still makes a double press and 310 ms does not. A double press restarts only
    // a clip that was paused part of the way in; from idle, playback already began at the start
    // and is left running.
    const Case cases[] = {
        {"two quick presses from idle: the first plays, the second leaves it", std::nullopt, 300ms, true, std::nullopt},
        {"two quick presses while paused: resume, then from the start", 1.0, 300ms, true, 0.0},
        {"two slow presses toggle twice", 1.0, 310ms, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel({soundClip(QStringLiteral("Space"), 3)});
        // A report that is not playing but has a position puts the model in the paused state
        // without any sound having been played.
        if (c.pausedAt) model->playback().apply({false, *c.pausedAt, std::nullopt, std::nullopt});
        const auto start = clock.now();
        model->playback().handleSpaceKey(start);
        EXPECT_TRUE(model->playback().isPlaying());
        // The press times are passed in, so the gap is exact although the clock itself does not
        // move.
        model->playback().handleSpaceKey(start + c.between);
        EXPECT_EQ(model->playback().isPlaying(), c.playing);
        EXPECT_EQ(model->player().isPlaying(), c.playing);
        if (c.restartedFrom) {
            EXPECT_EQ(firstFrame(*model), 0);
            EXPECT_EQ(model->playhead()->position(), *c.restartedFrom);
            // The restart uses up the pair, so a third quick press begins a new count.
            EXPECT_FALSE(model->playback().lastSpace());
        }
        model->playback().stop();
    }
}

TEST_F(Playback, SpaceKeyDoesNothingWhileRecordingOrWithoutAClip) {
    auto empty = makeModel({});
    empty->playback().handleSpaceKey(clock.now());
    // An ignored press must not be remembered, or the next one could count as the second half of a
    // double press.
    EXPECT_FALSE(empty->playback().lastSpace());
    EXPECT_FALSE(empty->playback().isPlaying());

    auto model = makeModel({soundClip(QStringLiteral("Take"), 1)});
    // A current take is enough for the model to count as recording; no sound is captured.
    model->take().setCurrent(AppModel::Take{});
    model->playback().handleSpaceKey(clock.now());
    EXPECT_FALSE(model->playback().lastSpace());
    EXPECT_FALSE(model->playback().isPlaying());
}

TEST_F(Playback, ASecondSpaceAfterTheSelectionChangedIsASinglePress) {
    const Recording first = soundClip(QStringLiteral("One"), 2);
    const Recording second = soundClip(QStringLiteral("Two"), 2);
    auto model = makeModel({first, second});
    const auto start = clock.now();
    model->playback().handleSpaceKey(start);
    ASSERT_TRUE(model->playback().isPlaying());
    model->select(second.id);  // stops playback
    // 100 ms is well inside the double press time, so only the change of clip can make this a
    // single press.
    model->playback().handleSpaceKey(start + 100ms);
    EXPECT_TRUE(model->playback().isPlaying());  // played again rather than counted as a double press
    ASSERT_TRUE(model->playback().lastSpace());
    EXPECT_EQ(model->playback().lastSpace()->clip, second.id);
}

TEST_F(Playback, AChordClickPlaysExactlyThatChord) {
    Recording clip = chordClip();
    clip.inF = 0.1;  // the kept region starts at 0.4 s
    auto model = makeModel({clip});
    model->chordClicked(0);
    EXPECT_FALSE(model->playback().isPlaying());
    // A click waits 250 ms before it plays, which leaves time for a second click; the checks at
    // 249 and 250 ms pin the limit.
    advance(249ms);
    EXPECT_FALSE(model->playback().isPlaying());
    advance(1ms);
    ASSERT_TRUE(model->playback().isPlaying());
    EXPECT_EQ(model->playback().state().chord, 0);
    // Positions count from the start of the kept region while chords are in file time: 1.0 − 0.4 =
    // 0.6 for the start and 1.5 − 0.4 = 1.1 for the end.
    EXPECT_NEAR(model->playhead()->position(), 0.6, 1e-12);
    EXPECT_NEAR(*model->playback().state().end, 1.1, 1e-12);
    EXPECT_FALSE(model->player().looping());
    EXPECT_EQ(firstFrame(*model), 48000);  // 1.0 s of the file

    ASSERT_TRUE(playUntil([&] { return !model->playback().isPlaying(); }));
    // The sound ends at 1.5 s of the file (the one-frame end marker aside).
    std::int64_t lastFrame = 0;
    // Takes the furthest frame reached by any real piece of sound, which must be 1.5 × 48000 =
    // 72000, so nothing of the next chord is heard.
    for (const auto& piece : model->player().pieces())
        if (piece.length > 1) lastFrame = std::max(lastFrame, piece.frame + piece.length);
    EXPECT_EQ(lastFrame, 72000);
    EXPECT_EQ(model->playback().current(), PlaybackReport::idle());
}

TEST_F(Playback, ChordClicks) {
    struct Case {
        const char* name;
        std::function<void(AppModel&, const Recording&, ManualClock&)> act;
        bool plays;
        bool kept;
    };
    // In the cases with two clicks, the second comes 200 ms after the first, inside the 250 ms
    // wait. The same chord again turns the pair into a trim, while another chord starts a new wait
    // of its own.
    const Case cases[] = {
        {"two clicks on one chord keep it without playing",
         [](AppModel& m, const Recording&, ManualClock& c) {
             m.chordClicked(1);
             c.advance(200ms);
             m.chordClicked(1);
         },
         false, true},
        {"a click while a popup is open plays nothing",
         [](AppModel& m, const Recording&, ManualClock&) {
             m.chordClicked(1);
             m.popups().setPopup(AppModel::Popup::Share);
         },
         false, false},
        {"a click on another chord replaces the first",
         [](AppModel& m, const Recording&, ManualClock& c) {
             m.chordClicked(0);
             c.advance(200ms);
             m.chordClicked(1);
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Recording clip = chordClip();
        auto model = makeModel({clip});
        c.act(*model, clip, clock);
        // Counted from the last click, this is longer than the 250 ms wait, so a click still due
        // to play has done so.
        advance(300ms);
        EXPECT_EQ(model->playback().isPlaying(), c.plays);
        if (c.plays) {
            EXPECT_EQ(model->playback().state().chord, 1);
        }
        EXPECT_FALSE(model->pendingChordClick());
        // Keeping a chord is one undo step; playing one leaves the history alone.
        EXPECT_EQ(model->history()->undoStack().size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // The second chord, 1.5 to 2.0 s of a 4 s clip, becomes the kept region: 1.5 / 4 =
            // 0.375 and 2.0 / 4 = 0.5.
            EXPECT_NEAR(model->selectedRecordingPointer()->inF, 0.375, 1e-12);
            EXPECT_NEAR(model->selectedRecordingPointer()->outF, 0.5, 1e-12);
        }
        model->playback().stop();
    }
}

TEST_F(Playback, PlayingThePlayingChordStopsIt) {
    auto model = makeModel({chordClip()});
    model->playback().playChord(0);
    ASSERT_TRUE(model->playback().isPlaying());
    // A different chord takes over from the playing one at once, starting at 1.5 s of the file;
    // only asking for the same chord again stops it.
    model->playback().playChord(1);
    EXPECT_EQ(model->playback().state().chord, 1);
    EXPECT_EQ(firstFrame(*model), 72000);
    model->playback().playChord(1);
    EXPECT_EQ(model->playback().current(), PlaybackReport::idle());
    EXPECT_FALSE(model->player().isPlaying());
    model->playback().playChord(2);  // no such chord
    EXPECT_FALSE(model->playback().isPlaying());
}

TEST_F(Playback, KeepingAChordWidensItToTheShortestRegion) {
    struct Case {
        const char* name;
        double duration, tempo, start, end;
        double inF, outF;
    };
    // The shortest region is one beat, but at most 0.08 of the clip. At 120 BPM a beat is 0.5 s,
    // or 0.05 of 10 s, so 0.3 to 0.31 grows to 0.35. At 60 BPM a beat is half of the 2 s clip, so
    // the limit applies: 0.25 + 0.08 = 0.33. At the clip's end there is no room to the right, so
    // the start moves back to 0.95.
    const Case cases[] = {
        {"0.1 s at 120 BPM in 10 s widens to a beat", 10, 120, 3.0, 3.1, 0.3, 0.35},
        {"a beat of half the clip widens to 0.08", 2, 60, 0.5, 0.6, 0.25, 0.33},
        {"a chord at the clip's end widens towards the start", 10, 120, 9.9, 10, 0.95, 1.0},
        {"a long chord stays as it is", 10, 120, 2.0, 4.0, 0.2, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording clip = clipWithFiles(QStringLiteral("Keep"));
        clip.duration = c.duration;
        clip.tempo = c.tempo;
        clip.bpm = static_cast<std::int64_t>(c.tempo);
        clip.chords = {{QStringLiteral("E♭ major"), c.start, c.end, std::nullopt}};
        auto model = makeModel({clip});
        std::vector<QString> spoken;
        QObject::connect(model.get(), &AppModel::announcement, [&](const QString& text) { spoken.push_back(text); });
        model->keepChord(0);
        EXPECT_NEAR(model->selectedRecordingPointer()->inF, c.inF, 1e-12);
        EXPECT_NEAR(model->selectedRecordingPointer()->outF, c.outF, 1e-12);
        ASSERT_EQ(model->history()->undoStack().size(), 1u);
        EXPECT_EQ(model->history()->undoActionName(), QStringLiteral("Trim"));
        // The chord is stored as E♭ but spoken with its sharp name. Comparing the whole list also
        // checks that it was announced just once.
        EXPECT_EQ(spoken, std::vector<QString>{QStringLiteral("Kept D♯ major")});
    }
}

TEST_F(Playback, KeepingTheChordThatIsTheKeptRegionChangesNothing) {
    Recording clip = chordClip();
    // The handles already match the first chord: 0.25 × 4 = 1.0 s and 0.375 × 4 = 1.5 s.
    clip.inF = 0.25;
    clip.outF = 0.375;
    auto model = makeModel({clip});
    model->playback().play();
    ASSERT_TRUE(model->playback().isPlaying());
    model->keepChord(0);
    // Playback stops even though the clip stays as it was and no undo step is added.
    EXPECT_FALSE(model->playback().isPlaying());
    EXPECT_EQ(*model->selectedRecordingPointer(), clip);
    EXPECT_TRUE(model->history()->undoStack().empty());
}

TEST_F(Playback, Seek) {
    struct Case {
        const char* name;
        double inF, outF, duration, fraction;
        double position;
    };
    // The fraction is of the whole clip, the position counts from the kept start: 0.5 × 4 − 0.2 ×
    // 4 = 1.2. The kept region is 2.4 s long there, so a seek to the end stops at 2.3. In the last
    // case it is only 0.04 s, less than the 0.1 s margin, and the position is held at 0 instead of
    // going negative.
    const Case cases[] = {
        {"before the in handle", 0.2, 0.8, 4, 0.1, 0},
        {"inside the kept region", 0.2, 0.8, 4, 0.5, 1.2},
        {"at the clip's end stops 0.1 s before the kept end", 0.2, 0.8, 4, 1.0, 2.3},
        {"a kept region under 0.1 s always starts", 0.5, 0.51, 4, 0.505, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording clip = soundClip(QStringLiteral("Seek"), c.duration);
        clip.inF = c.inF;
        clip.outF = c.outF;
        auto model = makeModel({clip});
        model->playback().seek(c.fraction);
        EXPECT_NEAR(model->playhead()->position(), c.position, 1e-9);
        EXPECT_FALSE(model->playback().isPlaying());
    }
}

TEST_F(Playback, SeekingWhileAChordPlaysPlaysOnToTheKeptEnd) {
    auto model = makeModel({chordClip()});
    model->playback().playChord(0);
    ASSERT_TRUE(model->playback().isPlaying());
    model->playback().seek(0.75);
    EXPECT_TRUE(model->playback().isPlaying());
    // The seek drops the chord and its end, or playback would still be bound to stop at 1.5 s,
    // which lies before the new position.
    EXPECT_FALSE(model->playback().state().chord);
    EXPECT_FALSE(model->playback().state().end);
    EXPECT_EQ(firstFrame(*model), 144000);  // 3 s
}

// A clip whose audio is not on disk used to "play" with a silent, moving playhead.
TEST_F(Playback, AMissingMasterIsReportedAndNothingPlays) {
    Recording clip = soundClip(QStringLiteral("Gone"), 2);
    // The clip still names its master, but the file is gone before the model is made, so the
    // failure comes when playing starts.
    QFile::remove(masterPath(clip));
    auto model = makeModel({clip});
    model->playback().play();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, QStringLiteral("Couldn't play the clip"));
    EXPECT_TRUE(alerts.shown[0].text.contains(clip.masterFile));
    EXPECT_FALSE(model->playback().isPlaying());
    EXPECT_FALSE(model->playback().isFollowing());
    // A playhead that was still following would have moved on in this second.
    advance(1s);
    EXPECT_EQ(model->playhead()->position(), 0.0);

    // Playing on after a seek while "playing" does not leave the model saying it plays.
    model->playback().apply({true, 0.5, std::nullopt, std::nullopt});
    // The report above made the model say it plays while the player has nothing. The seek tries to
    // play on from the new place, fails on the same missing file, and must both clear that state
    // and show a second alert.
    model->playback().seek(0.5);
    EXPECT_FALSE(model->playback().isPlaying());
    EXPECT_EQ(alerts.shown.size(), 2u);
}

TEST_F(Playback, AStalledPlayerReachesTheUser) {
    auto model = makeModel({soundClip(QStringLiteral("Stall"), 2)});
    model->playback().play();
    ASSERT_TRUE(model->player().onFailed);
    // Calls the player's failure callback directly, in place of a real stall, to check the path
    // from the player through the model to the alert.
    model->player().onFailed();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, QStringLiteral("Couldn't play the clip"));
    EXPECT_EQ(alerts.shown[0].text, PlaybackStalledError::description());
}

}  // namespace
}  // namespace kiv::test
