#include "desktop.h"
#include "heard_sound.h"

#include "library/wave_axis.h"
#include "support/independent_readers.h"
#include "support/test_audio.h"

#include "support/monitor_capture.h"
#include "support/wait_until.h"
#include "views/geometry/chord_bar_layout.h"
#include "views/geometry/main_window_geometry.h"
#include "views/geometry/player_geometry.h"
#include "views/geometry/popup_metrics.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <sndfile.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

constexpr double toneHz = 440;
// Bytes of a take's file per second at the capture's 48 kHz stereo float.
constexpr qint64 bytesPerSecond = 48000 * 2 * 4;

MATCHER_P(NearHz, hz, "") { return arg && std::abs(*arg - hz) < hz * 0.03; }

// The popups' own colour: a point showing it shows an open popup's card.
const QColor popupColor("#232326");

// Where the export popup stands on the screen for a main window there: it hangs from the Export
// button, which ends the transport row on the right, its bottom-right corner 8 points above the
// button's top right. Its rows from the top: Copy audio, Export audio, the two MIDI rows, then the
// formats side by side.
struct ExportPopupPlace {
    QPoint button;
    QRect card;

    explicit ExportPopupPlace(const QRect& window) {
        const PlayerGeometry pane = PlayerGeometry::make(MainWindowGeometry::layoutFor(window.width(), window.height(), false));
        const QPoint buttonTopRight = window.topLeft() + QPointF(pane.transport.x() + pane.transportWidth, pane.transport.y()).toPoint();
        button = buttonTopRight + QPoint(-16, 24);
        constexpr qreal pad = PopupMetrics::cardPadding, row = PopupMetrics::rowHeight, gap = PopupMetrics::separatorHeight;
        const int height = qRound(2 * pad + 5 * row + 2 * gap);
        card = QRect(buttonTopRight.x() - qRound(PopupMetrics::exportWidth), buttonTopRight.y() - 8 - height,
                     qRound(PopupMetrics::exportWidth), height);
    }
    QPoint exportAudioRow() const {
        return card.topLeft() + QPointF(PopupMetrics::exportWidth / 3, PopupMetrics::cardPadding + 1.5 * PopupMetrics::rowHeight + PopupMetrics::separatorHeight).toPoint();
    }
    // 0 WAV, 1 MP3, 2 AIFF, 3 M4A.
    QPoint format(int index) const {
        const qreal width = (PopupMetrics::exportWidth - 2 * PopupMetrics::cardPadding) / 4;
        return QPoint(card.left() + qRound(PopupMetrics::cardPadding + width * (index + 0.5)),
                      card.bottom() + 1 - qRound(PopupMetrics::cardPadding + PopupMetrics::rowHeight / 2));
    }
    // Two points of the card's margin, left and right, that show its colour while it is open.
    std::array<QPoint, 2> margins() const {
        return {QPoint(card.left() + 4, card.center().y()), QPoint(card.right() - 4, card.center().y())};
    }
};

// The source popup hangs 8 points under the Source button, right edges aligned; the button stands
// left of the 128-point Record button at the top bar's right end. Its rows from the top: the sound
// switch, all of it, then the applications, playing ones first, by name. The card here reaches down
// to the second application.
struct SourcePopupPlace {
    QPoint button;
    QRect card;

    explicit SourcePopupPlace(const QRect& window) {
        const int buttonRight = window.right() + 1 - 16 - 128 - 8;
        button = QPoint(buttonRight - 16, window.top() + 12 + 24);
        card = QRect(buttonRight - qRound(PopupMetrics::cardWidth), window.top() + 12 + 48 + 8, qRound(PopupMetrics::cardWidth), 8 + 32 + 40 + 2 * 40);
    }
    QPoint application(int index) const { return card.topLeft() + QPoint(card.width() / 3, 8 + 32 + 40 + 40 * index + 20); }
    std::array<QPoint, 2> margins() const {
        const int y = card.top() + 8 + 32 + 20;
        return {QPoint(card.left() + 4, y), QPoint(card.right() - 4, y)};
    }
};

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
        const QStringList before = desktop.takeFiles();
        const qsizetype starts = program.log().count("[recorder] start requested");
        if (!desktop.pressUntil(keys::r, {OtherXClient::controlL},
                                [&] { return program.log().count("[recorder] start requested") > starts; }))
            return false;
        return waitUntil([&] {
            for (const QString& take : desktop.takeFiles()) {
                if (!before.contains(take) && QFileInfo(take).size() > seconds * bytesPerSecond) return true;
            }
            return false;
        }, 30000ms);
    }
    // `count` takes of another program's tone, each about `seconds` long, kept one after another.
    bool keepToneTakes(RunningProgram& program, int count, double seconds = 2) {
        for (int take = 0; take < count; ++take) {
            TonePlayer tone(desktop.sound, "Tone", "org.example.Tone", toneHz);
            if (!tone.started() || !startTake(program, seconds) || !stopTake()) {
                ADD_FAILURE() << "take " << take + 1 << " of " << count << ":\n" << program.log().toStdString();
                return false;
            }
        }
        return true;
    }
    QString master(const Recording& clip) const { return desktop.home.recordings() + "/" + clip.masterFile; }
    QString peaks(const Recording& clip) const { return desktop.home.data() + "/Peaks/" + clip.peaksFile.value_or("none"); }
    // Stops the take with Ctrl+R; true once its clip is in the library and analysed. The clip is then
    // `lastKept`.
    bool stopTake() {
        const std::size_t before = desktop.home.library().size();
        const auto keptClip = [&]() -> std::optional<Recording> {
            for (const Recording& clip : desktop.home.library()) {
                if (!knownClips.contains(clip.id)) return clip;
            }
            return std::nullopt;
        };
        // A stop that worked is never pressed again: a second press would start another take.
        if (!desktop.pressUntil(keys::r, {OtherXClient::controlL}, [&] { return desktop.home.library().size() == before + 1; },
                                10000ms) ||
            !waitUntil([&] { return keptClip() && keptClip()->analyzed; }, 60000ms))
            return false;
        lastKept = *keptClip();
        knownClips.insert(lastKept.id);
        return true;
    }
    // Plays the selected clip with Space (after Down, which selects the list's first clip, when asked);
    // what the sink's monitor heard from the press on. Nothing else may be playing.
    HeardSound play(bool selectFirst = false) {
        return listenTo([&] {
            if (selectFirst) desktop.typeInMainWindow(keys::down);
            desktop.typeInMainWindow(keys::space);
        });
    }
    // What the sink's monitor heard from `act` on, until it fell silent again; `act` is repeated while
    // nothing is heard (the window may not have taken the keyboard yet). Nothing else may be playing.
    HeardSound listenTo(const std::function<void()>& act) {
        MonitorCapture monitor(desktop.sound.address().toStdString(), "kivtest.monitor");
        EXPECT_TRUE(waitUntil([&] { return monitor.ok(); }));
        auto heard = [&] { return HeardSound{48000, 2, monitor.samples()}; };
        const bool played = waitUntil([&] {
            act();
            return waitUntil([&] { return heard().tone().has_value(); }, 8000ms);
        }, 60000ms);
        EXPECT_TRUE(played);
        // It plays to its end: until the monitor has been silent for a while after the sound.
        waitUntil([&] {
            const HeardSound sound = heard();
            return sound.loudSeconds() > 1 && sound.from(sound.frames() - std::min<std::size_t>(sound.frames(), 24000)).loudSeconds() == 0;
        }, 15000ms);
        return heard();
    }
    // Another program's music, C, F, G and A minor a bar each at 120 beats a minute with a tick on
    // every beat, recorded for about `seconds` and kept: `lastKept`.
    bool keepSong(RunningProgram& program, double seconds) {
        const ScratchDir scratch;
        const QString song = scratch.file("song.wav");
        writeAudio(song, interleave(barTrack(120, 12, 48000, 0.25, 0), 2), 2, 48000);
        QProcess player;
        player.start("paplay", {"-s", desktop.sound.address(), song});
        const bool kept = player.waitForStarted() && startTake(program, seconds) && stopTake();
        player.kill();
        player.waitForFinished();
        return kept;
    }

    bool waitForPopup(const std::array<QPoint, 2>& margins) {
        return desktop.waitForColor(margins[0], popupColor) && desktop.waitForColor(margins[1], popupColor);
    }
    // Answers the save panel as a person does: types a new name over the one it proposes (when given)
    // and presses Return; the file then written in `folder`, once it stands there alone and complete.
    std::optional<QString> answerSavePanel(const QString& folder, const QString& suffix, const QString& name = {}) {
        if (!waitUntil([&] { return desktop.savePanel().has_value(); }, 30000ms)) {
            desktop.keepScreen("no-save-panel");
            return std::nullopt;
        }
        const auto panel = *desktop.savePanel();
        // The server has no window manager to give the new window the keyboard.
        desktop.person.focus(panel.id);
        if (!name.isEmpty()) {
            desktop.typeIn(panel, keys::a, {OtherXClient::controlL});
            EXPECT_TRUE(desktop.person.typeText(name));
        }
        desktop.typeIn(panel, keys::returnKey);
        // Written beside its place under a hidden name, then renamed into it.
        const auto written = [&] {
            return QDir(folder).entryList({"*"}, QDir::Files | QDir::Hidden);
        };
        if (!waitUntil([&] {
                const QStringList files = written();
                return !desktop.savePanel() && files.size() == 1 && files[0].endsWith("." + suffix) && !files[0].startsWith('.');
            }, 30000ms)) {
            desktop.keepScreen("save-panel-" + suffix);
            ADD_FAILURE() << "in " << folder.toStdString() << ": " << written().join(", ").toStdString();
            return std::nullopt;
        }
        return folder + "/" + written()[0];
    }

    Desktop desktop;
    QSet<QUuid> knownClips;
    Recording lastKept;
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

// Music from another program, recorded, gets its key and tempo once the analysis lands; exported as
// MP3 with the keyboard alone (Ctrl+E, the format, the Export audio row, the save panel's own name), its
// file holds the kept part and carries the title, tempo and key.
TEST_F(ClipLife, ARecordedSongGetsItsKeyAndTempoAndItsMP3CarriesThem) {
    const ScratchDir scratch;
    const QString exports = scratch.file("Exports");
    QDir().mkpath(exports);
    desktop.setSaveFolder(exports);
    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    ASSERT_TRUE(keepSong(*program, 8)) << program->log().toStdString();
    const Recording clip = lastKept;
    EXPECT_GE(clip.duration, 7.9);
    ASSERT_TRUE(clip.key.has_value());
    EXPECT_THAT(*clip.key, testing::AnyOf(QString("C major"), QString("A minor")));
    EXPECT_FALSE(clip.chords.empty());
    ASSERT_TRUE(clip.tempo.has_value());
    EXPECT_NEAR(*clip.tempo, 120, 1);

    // The highlight starts on no row: Up three times reaches MP3 past M4A and AIFF, and choosing it
    // leaves the popup open; Down four times then passes AIFF, M4A and Copy audio to Export audio.
    desktop.typeInMainWindow(keys::e, {OtherXClient::controlL});
    for (int i = 0; i < 3; ++i) desktop.typeInMainWindow(keys::up);
    desktop.typeInMainWindow(keys::returnKey);
    ASSERT_TRUE(waitUntil([&] { return desktop.exportFormat() == "mp3"; })) << program->log().toStdString();
    for (int i = 0; i < 4; ++i) desktop.typeInMainWindow(keys::down);
    desktop.typeInMainWindow(keys::returnKey);
    const auto file = answerSavePanel(exports, "mp3");
    ASSERT_TRUE(file) << program->log().toStdString();

    const auto mp3 = probeWithFfmpeg(*file);
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->container, "mp3");
    EXPECT_EQ(mp3->codec, "mp3");
    EXPECT_EQ(mp3->channels, 2);
    const double keptSeconds = clip.duration * (clip.outF - clip.inF);
    ASSERT_GT(mp3->sampleRate, 0);
    EXPECT_NEAR(double(mp3->decodedFrames) / mp3->sampleRate, keptSeconds, 0.05);
    const auto tags = readTags(*file);
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->title, clip.title);
    EXPECT_EQ(tags->bpm, clip.bpm);
    EXPECT_EQ(tags->key, *clip.key == "C major" ? "C" : "Am");
}

// A click on a chord of the bar above the waveform plays that chord alone, from its start to its end,
// and not the rest of the clip.
TEST_F(ClipLife, ClickingAChordPlaysItAlone) {
    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    ASSERT_TRUE(keepSong(*program, 8)) << program->log().toStdString();
    const Recording clip = lastKept;
    ASSERT_GE(clip.chords.size(), 3u);

    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    const PlayerGeometry pane = PlayerGeometry::make(MainWindowGeometry::layoutFor(window->frame.width(), window->frame.height(), false));
    const WaveAxis axis = WaveAxis::make(clip, true, std::nullopt, {pane.barCount, pane.waveHeight});
    // Chords of a bar each are cells a hundred points wide or more: every name fits in place.
    const ChordBarLayout bar = ChordBarLayout::make(clip, axis, [](const QString& text, const TextStyle&) { return 10.0 * text.size(); });
    ASSERT_TRUE(bar.inPlace);
    // A chord kept whole, away from the take's ends.
    const auto cell = std::find_if(bar.cells.begin(), bar.cells.end(), [&](const ChordBarLayout::Cell& c) {
        const ChordSpan& chord = clip.chords[static_cast<std::size_t>(c.index)];
        return c.kept && c.index > 0 && chord.end - chord.start > 1 && chord.end < clip.duration * clip.outF - 0.5;
    });
    ASSERT_NE(cell, bar.cells.end());
    const ChordSpan chord = clip.chords[static_cast<std::size_t>(cell->index)];
    const QPoint at = window->frame.topLeft() + (pane.chordBar + QPointF((cell->x + cell->x1) / 2, 20)).toPoint();

    const HeardSound played = listenTo([&] { desktop.person.click(at.x(), at.y()); });
    EXPECT_TRUE(played.tone().has_value());
    const double keptSeconds = clip.duration * (clip.outF - clip.inF);
    EXPECT_NEAR(played.loudSeconds(), chord.end - chord.start, 0.35) << "of a kept part of " << keptSeconds << " s";
}

// The start handle dragged with the mouse to the middle of the waveform keeps the clip's second half:
// Space then plays only that, and the WAV exported with the mouse (the Export button, the format, the
// Export audio row) and a name typed into the save panel holds only that.
TEST_F(ClipLife, DraggingTheStartHandleTrimsWhatPlaysAndWhatIsExported) {
    const ScratchDir scratch;
    const QString exports = scratch.file("Exports");
    QDir().mkpath(exports);
    desktop.setSaveFolder(exports);
    // The last export was an MP3: the WAV below is the format chosen in the popup.
    desktop.setExportFormat("mp3");
    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    {
        TonePlayer tone(desktop.sound, "Tone", "org.example.Tone", toneHz);
        ASSERT_TRUE(tone.started());
        ASSERT_TRUE(startTake(*program, 3)) << program->log().toStdString();
        ASSERT_TRUE(stopTake()) << program->log().toStdString();
    }
    const Recording whole = lastKept;
    // Only the take's first moments, before the tone reached the capture (a loaded sound server's
    // latency), are left out.
    ASSERT_LT(whole.inF * whole.duration, 0.3);

    // The waveform's strip where the player pane puts it for the window's size. Auto-trim is on, so
    // the strip shows the audible part: the start handle stands at its left end when the take began
    // with a moment of silence (a sound server's latency), not where the whole take's time puts it.
    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    const PlayerGeometry pane = PlayerGeometry::make(MainWindowGeometry::layoutFor(window->frame.width(), window->frame.height(), false));
    const WaveAxis axis = WaveAxis::make(whole, true, std::nullopt, {pane.barCount, pane.waveHeight});
    const QPointF strip = QPointF(window->frame.topLeft()) + pane.wave;
    const QPoint handle = (strip + QPointF(axis.xOf(whole.inF), pane.waveHeight / 2)).toPoint();
    const QPoint middle = (strip + QPointF(axis.width() / 2, pane.waveHeight / 2)).toPoint();
    desktop.person.drag(handle.x(), handle.y(), middle.x(), middle.y());
    ASSERT_TRUE(waitUntil([&] { return desktop.home.library()[0].inF > whole.inF + 0.1; })) << program->log().toStdString();
    const Recording trimmed = desktop.home.library()[0];
    EXPECT_NEAR(trimmed.inF, axis.fractionAt(axis.width() / 2), 0.05);
    EXPECT_EQ(trimmed.outF, whole.outF);
    const double keptSeconds = trimmed.duration * (trimmed.outF - trimmed.inF);

    const HeardSound played = play();
    EXPECT_THAT(played.tone(), NearHz(toneHz));
    EXPECT_NEAR(played.loudSeconds(), keptSeconds, 0.35);

    const ExportPopupPlace popup(window->frame);
    desktop.person.click(popup.button.x(), popup.button.y());
    ASSERT_TRUE(waitForPopup(popup.margins())) << (desktop.keepScreen("export-popup"), program->log().toStdString());
    desktop.person.click(popup.format(0).x(), popup.format(0).y());
    ASSERT_TRUE(waitUntil([&] { return desktop.exportFormat() == "wav"; })) << program->log().toStdString();
    desktop.person.click(popup.exportAudioRow().x(), popup.exportAudioRow().y());
    const auto file = answerSavePanel(exports, "wav", "trimmed");
    ASSERT_TRUE(file) << program->log().toStdString();
    EXPECT_EQ(QFileInfo(*file).fileName(), "trimmed.wav");

    const auto wav = probeWithSndfile(*file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(wav->channels, 2);
    ASSERT_GT(wav->sampleRate, 0);
    EXPECT_NEAR(double(wav->frames) / wav->sampleRate, keptSeconds, 0.02);
    const HeardSound exported{wav->sampleRate, wav->channels, wav->samples};
    EXPECT_THAT(exported.tone(), NearHz(toneHz));
    // Loud throughout, within what the loudness counts in tenths of a second, a fade at the cut and
    // a gap a busy machine may leave in a take allow.
    EXPECT_NEAR(exported.loudSeconds(), keptSeconds, 0.35);
}

// With two other programs playing, the source popup picks one of them: the next take holds that
// program's tone alone, where the take before it, of all the computer's sound, held both.
TEST_F(ClipLife, ASecondClipRecordedFromOneApplicationHoldsOnlyItsSound) {
    constexpr double altoHz = 440, bassHz = 700;
    TonePlayer alto(desktop.sound, "Alto", "org.example.Alto", altoHz);
    TonePlayer bass(desktop.sound, "Bass", "org.example.Bass", bassHz);
    ASSERT_TRUE(alto.started() && bass.started());
    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    ASSERT_TRUE(startTake(*program)) << program->log().toStdString();
    ASSERT_TRUE(stopTake()) << program->log().toStdString();
    const Recording everything = lastKept;
    const HeardSound both = readSoundFile(master(everything));
    // Each tone plays at 0.25; a busy machine may leave gaps in a take, so a clear share of that counts
    // as heard, and a hundredth of it as not.
    EXPECT_GT(both.amplitudeAt(altoHz), 0.08);
    EXPECT_GT(both.amplitudeAt(bassHz), 0.08);

    // Both play, so they are listed by name: Bass is the second application.
    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    const SourcePopupPlace popup(window->frame);
    desktop.person.click(popup.button.x(), popup.button.y());
    ASSERT_TRUE(waitForPopup(popup.margins())) << (desktop.keepScreen("source-popup"), program->log().toStdString());
    desktop.person.click(popup.application(1).x(), popup.application(1).y());
    ASSERT_TRUE(startTake(*program)) << program->log().toStdString();
    ASSERT_TRUE(stopTake()) << program->log().toStdString();
    const Recording second = lastKept;
    EXPECT_EQ(second.sourceName, "Bass");
    EXPECT_EQ(second.sourceBundleID, "org.example.Bass");
    const HeardSound one = readSoundFile(master(second));
    EXPECT_GE(one.seconds(), 1.9);
    EXPECT_THAT(one.tone(), NearHz(bassHz));
    EXPECT_GT(one.amplitudeAt(bassHz), 0.08);
    EXPECT_LT(one.amplitudeAt(altoHz), 0.01);
    EXPECT_EQ(desktop.home.library().size(), 2u);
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

bool nearColor(const QColor& seen, const QColor& wanted, int step = 6) {
    return std::abs(seen.red() - wanted.red()) <= step && std::abs(seen.green() - wanted.green()) <= step &&
        std::abs(seen.blue() - wanted.blue()) <= step;
}

// Whether any pixel of the image shows the colour.
bool showsColor(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (nearColor(image.pixelColor(x, y), color)) return true;
    return false;
}

// The longest run of light pixels along any row of the image: the zoom navigator's bar, 0 for its dots.
int longestLightRun(const QImage& image) {
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = image.pixelColor(x, y).lightness() > 150 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// The README's keys whose effect shows only on screen, pressed in the real program with two clips of a
// tone, each judged by what the screen (and the speakers) then show: the selection's colour moves with
// Up and Down; Space plays (the timer runs, the tone sounds) and pauses (both stop); Ctrl+L turns the
// handles red; Ctrl+E opens the export popup over the button; Ctrl+F gives the search field the keys, so
// typing narrows the list; Ctrl+\ hides and shows the list; the zoom keys zoom the waveform (the
// navigator's bar halves and doubles, and goes); Ctrl+, opens Settings; Ctrl+D saves the trimmed part.
TEST_F(ClipLife, TheKeysWhoseEffectShowsOnScreenDoWhatTheySay) {
    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    ASSERT_TRUE(keepToneTakes(*program, 2, 5));
    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    const QPoint origin = window->frame.topLeft();
    const auto grab = [&](QRect area) { return desktop.person.grab(area.translated(origin)); };
    const auto colorAt = [&](QPoint at) {
        const QImage pixel = grab(QRect(at, QSize(1, 1)));
        return pixel.isNull() ? QColor() : pixel.pixelColor(0, 0);
    };
    const auto layout = MainWindowGeometry::layoutFor(window->frame.width(), window->frame.height(), false);
    const PlayerGeometry pane = PlayerGeometry::make(layout);
    // Clear of the rows' texts: the list's rows are 48 high from 160 down, the newest (Clip 2) first
    // and selected.
    const QPoint firstRow(250, 172), secondRow(250, 220);
    const QColor selected = colorAt(firstRow), unselected = colorAt(secondRow);
    // Whether the list shows a row at that place: its number and title, lighter than any row's fill.
    const auto rowShown = [&](int index) {
        const QImage row = grab(QRect(44, 174 + 48 * index, 100, 20));
        for (int y = 0; y < row.height(); ++y)
            for (int x = 0; x < row.width(); ++x)
                if (row.pixelColor(x, y).lightness() > 90) return true;
        return false;
    };
    ASSERT_TRUE(rowShown(0) && rowShown(1) && !rowShown(2));
    ASSERT_FALSE(nearColor(selected, unselected, 2)) << "the selected row has a colour of its own";
    // The big timer's digits, the handles' flags, the navigator's strip.
    const QRect timer = QRectF(pane.timer, QSizeF(240, 80)).toRect();
    // Both handles' flags stand on the strip's top edge, wherever the trim put them.
    const QRect flag = QRectF(pane.wave + QPointF(-6, -2), QSizeF(pane.paneX + pane.paneWidth - pane.wave.x(), 12)).toRect();
    const QRect navigator = QRectF(pane.navigator + QPointF(0, -16), QSizeF(pane.navigatorWidth, 40)).toRect();
    // Where the docked list's search field stands, left of which the hidden list leaves the timer's digits.
    const QRect listedTimer(36, 150, 40, 20);
    const QColor handleYellow = paletteColor("handle"), red = paletteColor("red"), ink = paletteColor("ink");
    const ExportPopupPlace exportPopup(window->frame);

    MonitorCapture monitor(desktop.sound.address().toStdString(), "kivtest.monitor");
    ASSERT_TRUE(waitUntil([&] { return monitor.ok(); }));
    const auto heardSince = [&](std::size_t frame) { return HeardSound{48000, 2, monitor.samples()}.from(frame); };
    std::size_t pressedAt = 0;
    const auto timerRuns = [&] {
        const QImage before = grab(timer);
        return waitUntil([&] { return grab(timer) != before; }, 2000ms);
    };
    int navigatorRun = 0;

    struct Row {
        const char* key;
        std::uint8_t code;
        std::vector<std::uint8_t> modifiers;
        std::function<bool()> done;
    };
    const std::vector<Row> rows = {
        {"Down", keys::down, {}, [&] { return nearColor(colorAt(secondRow), selected, 2) && nearColor(colorAt(firstRow), unselected, 2); }},
        {"Up", keys::up, {}, [&] { return nearColor(colorAt(firstRow), selected, 2) && nearColor(colorAt(secondRow), unselected, 2); }},
        {"Space", keys::space, {}, [&] { return heardSince(pressedAt).tone().has_value() && timerRuns(); }},
        {"Space again", keys::space, {}, [&] {
             const QImage before = grab(timer);
             const std::size_t now = HeardSound{48000, 2, monitor.samples()}.frames();
             QThread::msleep(1200);  // a paused timer stays put where a running one moves on
             const HeardSound after = heardSince(now);
             return grab(timer) == before && after.from(after.frames() / 2).loudSeconds() == 0;
         }},
        {"Ctrl+L", keys::l, {OtherXClient::controlL}, [&] { return showsColor(grab(flag), red) && !showsColor(grab(flag), handleYellow); }},
        {"Ctrl+L again", keys::l, {OtherXClient::controlL}, [&] { return showsColor(grab(flag), handleYellow); }},
        {"Ctrl+E", keys::e, {OtherXClient::controlL}, [&] {
             const auto margins = exportPopup.margins();
             return colorAt(firstRow).lightness() < selected.lightness() - 4 &&
                 nearColor(QColor(desktop.person.grab(QRect(margins[0], QSize(1, 1))).pixelColor(0, 0)), popupColor, 2) &&
                 nearColor(QColor(desktop.person.grab(QRect(margins[1], QSize(1, 1))).pixelColor(0, 0)), popupColor, 2);
         }},
        // The popup's scrim has gone from the list (where the card stood, the waveform's hover may show
        // a colour close to the card's).
        {"Escape", keys::escape, {}, [&] { return nearColor(colorAt(firstRow), selected, 2); }},
        {"Ctrl+F, then 1", keys::f, {OtherXClient::controlL}, [&] {
             // Typed into the search field, not taken as keys of the list: only Clip 1 stays, first.
             desktop.person.typeText("1");
             return waitUntil([&] { return rowShown(0) && !rowShown(1); }, 3000ms);
         }},
        {"Escape in the search field", keys::escape, {}, [&] { return rowShown(1); }},
        {"Ctrl+\\", keys::backslash, {OtherXClient::controlL}, [&] { return showsColor(grab(listedTimer), ink); }},
        {"Ctrl+\\ again", keys::backslash, {OtherXClient::controlL}, [&] {
             return !showsColor(grab(listedTimer), ink) && rowShown(1);
         }},
        {"Ctrl++", keys::equal, {OtherXClient::controlL, OtherXClient::shiftL}, [&] {
             navigatorRun = longestLightRun(grab(navigator));
             return navigatorRun > pane.navigatorWidth / 3;
         }},
        {"Ctrl+=", keys::equal, {OtherXClient::controlL}, [&] {
             const int run = longestLightRun(grab(navigator));
             return std::abs(run * 2 - navigatorRun) < 12;
         }},
        {"Ctrl+-", keys::minus, {OtherXClient::controlL}, [&] { return std::abs(longestLightRun(grab(navigator)) - navigatorRun) < 6; }},
        {"Ctrl+0", keys::zero, {OtherXClient::controlL}, [&] { return longestLightRun(grab(navigator)) < 6; }},
        {"Ctrl+,", keys::comma, {OtherXClient::controlL}, [&] {
             return nearColor(colorAt(QPoint(window->frame.width() / 2, window->frame.height() / 2 - 60)), paletteColor("stone"), 2);
         }},
        {"Escape from Settings", keys::escape, {}, [&] {
             return !nearColor(colorAt(QPoint(window->frame.width() / 2, window->frame.height() / 2 - 60)), paletteColor("stone"), 2);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        pressedAt = HeardSound{48000, 2, monitor.samples()}.frames();
        desktop.person.moveTo(origin.x() + window->frame.width() / 2, origin.y() + 36);
        for (const std::uint8_t modifier : row.modifiers) desktop.person.key(modifier, true);
        desktop.person.key(row.code, true);
        desktop.person.key(row.code, false);
        for (auto it = row.modifiers.rbegin(); it != row.modifiers.rend(); ++it) desktop.person.key(*it, false);
        const bool done = waitUntil(row.done, 10000ms);
        if (!done) desktop.keepScreen(QString("keys-failed-%1").arg(&row - rows.data()));
        ASSERT_TRUE(done) << program->log().toStdString();
    }

    // Ctrl+D keeps the part between the handles as a new clip, once they leave some out.
    const std::vector<Recording> before = desktop.home.library();
    const Recording whole = before[0];
    const WaveAxis axis = WaveAxis::make(whole, true, std::nullopt, {pane.barCount, pane.waveHeight});
    const QPointF strip = QPointF(origin) + pane.wave;
    const QPoint handle = (strip + QPointF(axis.xOf(whole.inF), pane.waveHeight / 2)).toPoint();
    const QPoint middle = (strip + QPointF(axis.width() / 2, pane.waveHeight / 2)).toPoint();
    desktop.person.drag(handle.x(), handle.y(), middle.x(), middle.y());
    // The shown clip's start handle moved: either clip, the two being alike.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<Recording> now = desktop.home.library();
        for (std::size_t i = 0; i < now.size() && i < before.size(); ++i)
            if (now[i].inF > before[i].inF + 0.1) return true;
        return false;
    })) << program->log().toStdString();
    desktop.typeInMainWindow(keys::d, {OtherXClient::controlL});
    ASSERT_TRUE(waitUntil([&] { return desktop.home.library().size() == 3; }, 20000ms)) << program->log().toStdString();
    // The new clip shows as a third row.
    EXPECT_TRUE(waitUntil([&] { return rowShown(2); }, 5000ms));
}

// Meta+click on a row opens the row menu at the pointer, as a right click does.
TEST_F(ClipLife, MetaClickOnARowOpensTheRowMenuThere) {
    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    ASSERT_TRUE(keepToneTakes(*program, 1));
    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    const QPoint at(140, 184);
    const QPointF menu = MainWindowGeometry::rowMenuOrigin(at, MainWindowGeometry::layoutFor(window->frame.width(), window->frame.height(), false));
    // Two points of the card's margin, left and right, halfway down.
    const QPoint left = window->frame.topLeft() + (menu + QPointF(4, MainWindowGeometry::rowMenuHeight / 2)).toPoint();
    const QPoint right = window->frame.topLeft() + (menu + QPointF(PopupMetrics::cardWidth - 4, MainWindowGeometry::rowMenuHeight / 2)).toPoint();
    EXPECT_FALSE(desktop.waitForColor(left, popupColor, 500ms));
    desktop.person.moveTo(window->frame.left() + at.x(), window->frame.top() + at.y());
    desktop.person.key(keys::superL, true);
    desktop.person.button(1, true);
    desktop.person.button(1, false);
    desktop.person.key(keys::superL, false);
    EXPECT_TRUE(desktop.waitForColor(left, popupColor) && desktop.waitForColor(right, popupColor))
        << (desktop.keepScreen("meta-click"), program->log().toStdString());
}

// A row pressed and moved 2 points is still a click: no drag starts however long the button is held, and
// letting go selects the row. Moved 4 points, it drags the clip: the drag's picture (the clip's name
// and length on an ink band) hangs beside the pointer.
TEST_F(ClipLife, ARowDragsOnlyOnceMovedMoreThanThreePoints) {
    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    ASSERT_TRUE(keepToneTakes(*program, 2));
    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    const QPoint origin = window->frame.topLeft();
    const QColor ink = paletteColor("ink");
    // What the screen shows around the pointer at `at`, (40, 40) being the pointer: the picture hangs
    // right of it, 16 points of it to the pointer's left, centred on it, over 100 points wide.
    const auto pictured = [&](QPoint at) {
        const QImage seen = desktop.person.grab(QRect(at - QPoint(40, 40), QSize(320, 80)));
        return !seen.isNull() && nearColor(seen.pixelColor(40 - 12, 40 - 16), ink, 2) && nearColor(seen.pixelColor(40 - 12, 40 + 16), ink, 2) &&
            nearColor(seen.pixelColor(40 + 96, 40 - 17), ink, 2) && nearColor(seen.pixelColor(40 + 96, 40 + 17), ink, 2);
    };
    const QPoint firstRow = origin + QPoint(250, 172), secondRow = origin + QPoint(250, 220);
    const QColor selected = desktop.person.grab(QRect(firstRow, QSize(1, 1))).pixelColor(0, 0);
    // Held for a while, moving within `reach` of the press, each movement a chance for a drag to start.
    const auto pressAndMove = [&](QPoint at, int reach, const std::function<bool()>& seen) {
        desktop.person.moveTo(at.x(), at.y());
        desktop.person.button(1, true);
        int step = 0;
        return waitUntil([&] {
            const int dx = reach - (step++ % 2);
            desktop.person.moveTo(at.x() + dx, at.y());
            return waitUntil(seen, 200ms);
        }, 10000ms);
    };
    const QPoint pressed = secondRow + QPoint(-100, 0);
    EXPECT_FALSE(pressAndMove(pressed, 2, [&] { return pictured(pressed + QPoint(2, 0)) || pictured(pressed + QPoint(1, 0)); }))
        << (desktop.keepScreen("dragged-at-2"), "a 2-point move started a drag");
    desktop.person.button(1, false);
    EXPECT_TRUE(desktop.waitForColor(secondRow, selected)) << (desktop.keepScreen("not-a-click-at-2"), "");

    const QPoint pressedFirst = firstRow + QPoint(-100, 0);
    const bool dragged = pressAndMove(pressedFirst, 4, [&] { return pictured(pressedFirst + QPoint(4, 0)) || pictured(pressedFirst + QPoint(3, 0)); });
    if (!dragged) desktop.keepScreen("no-drag-at-4");
    desktop.person.button(1, false);
    EXPECT_TRUE(dragged) << program->log().toStdString();
    // Let go over its own window, the clip is not taken in again.
    EXPECT_EQ(desktop.home.library().size(), 2u);
}

// The Export and Share buttons' copies stay lit above the scrim while their popups are open; the other
// buttons are dimmed with the rest of the window.
TEST_F(ClipLife, ThePopupsButtonStaysLitAboveTheScrim) {
    const auto program = launchToMainWindow();
    ASSERT_TRUE(program);
    ASSERT_TRUE(keepToneTakes(*program, 1));
    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    const ExportPopupPlace popup(window->frame);
    // Below the buttons' labels: the buttons' own fill.
    const QPoint exportButton = popup.button + QPoint(-40, 14);
    const QPoint shareButton = exportButton - QPoint(120, 0);
    const auto colorAt = [&](QPoint at) { return desktop.person.grab(QRect(at, QSize(1, 1))).pixelColor(0, 0); };
    const QColor exportBefore = colorAt(exportButton), shareBefore = colorAt(shareButton);
    struct Row {
        const char* button;
        QPoint opener, other;
        QColor openerBefore, otherBefore;
    };
    const Row rows[] = {{"Export", exportButton, shareButton, exportBefore, shareBefore},
                        {"Share", shareButton, exportButton, shareBefore, exportBefore}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        desktop.person.click(row.opener.x(), row.opener.y() - 14);
        // The scrim has come over the other button.
        ASSERT_TRUE(waitUntil([&] { return colorAt(row.other).lightness() < row.otherBefore.lightness() - 8; }, 5000ms))
            << (desktop.keepScreen(QString("scrim-%1").arg(row.button)), program->log().toStdString());
        QThread::msleep(300);  // the scrim's fade ends
        EXPECT_GE(colorAt(row.opener).lightness(), row.openerBefore.lightness() - 2) << (desktop.keepScreen(QString("lit-%1").arg(row.button)), "");
        desktop.typeInMainWindow(keys::escape);
        ASSERT_TRUE(waitUntil([&] { return nearColor(colorAt(row.other), row.otherBefore, 2); }, 5000ms));
    }
}

}  // namespace
}  // namespace kiv::test
