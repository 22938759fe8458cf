/*
 * Runs the clip export's save commands on real AppModels and reads the results back from disk with
 * separate probes, tag readers and byte comparisons. The fixture supplies what the user and the
 * system would: a path set in `panels.saveAnswer` before a command is the save panel's answer,
 * while alerts, defaults and usage events are kept for the test to inspect. Audio exports finish
 * later, so a test starts one, waits with `settleUntil`, and then looks at the files. The timing
 * test moves the clock itself with `advance`.
 */
#include "export_fixture.h"

#include "library/export/midi_export.h"
#include "platform/core/app_paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QScopeGuard>
#include <QTimer>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// A file that can't be opened gives the same empty array as an empty file, so a comparison with
// expected bytes that aren't empty also proves the file exists.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Saving : public ExportModelTest {
protected:
    // Runs the save command for the selected clip into `target` and waits for its end.
    void saveAudio(AppModel& model, const QString& target, bool withChords = false) {
        // Set before the command runs, since the command asks the panel for its path.
        panels.saveAnswer = target;
        // `saved` keeps growing over the calls in one test, so this call's success is a rise above
        // the count at its start.
        const int flashesBefore = saved;
        const auto connection = QObject::connect(&model, &AppModel::announcement, [&](const QString& text) {
            if (text == "Saved") ++saved;
        });
        if (withChords) model.clipExport().exportAudioAndMIDI();
        else model.clipExport().exportAudio();
        // Being idle isn't enough: the save must also have announced "Saved" or raised an alert,
        // so failures end the wait too. `alerts.shown` should be empty on entry, as an older alert
        // would meet the second half at once.
        settleUntil([&] { return model.clipExport().exportsUnderWay() == 0 && (saved > flashesBefore || !alerts.shown.empty()); });
        // Without this, a second call on the same model would count each announcement twice, and
        // the lambda would outlive the locals it refers to.
        QObject::disconnect(connection);
    }
    int saved = 0;
};

// One model saves the same clip in each format in turn, so the usage events pile up in format
// order and the last one tells of m4a.
TEST_F(Saving, EachFormatSavesAFileThatOtherReadersOpenWithItsTags) {
    const Recording clip = sineClip("Saved Song", 2);
    auto model = makeExportModel({clip});
    ScratchDir out;
    for (const ExportFormat format : allExportFormats) {
        SCOPED_TRACE(rawValue(format).toStdString());
        model->setExportFormat(format);
        const QString target = out.file("song." + rawValue(format));
        saveAudio(*model, target);
        const auto probe = probeWithFfmpeg(target);
        ASSERT_TRUE(probe);
        // The tolerance leaves room for the padding that lossy encoders may add around the two
        // seconds of sound.
        EXPECT_NEAR(probe->seconds, 2.0, 0.1);
        EXPECT_GT(probe->decodedFrames, 0);
        if (format == ExportFormat::mp3 || format == ExportFormat::m4a) {
            const auto tags = readTags(target);
            ASSERT_TRUE(tags);
            EXPECT_EQ(tags->bpm, 120);
            // The tempo is checked in both tagged formats, title and key in mp3 alone.
            if (format == ExportFormat::mp3) {
                EXPECT_EQ(tags->title, "Saved Song");
                EXPECT_EQ(tags->key, "Am");
            }
        }
        if (format == ExportFormat::wav) {
            EXPECT_EQ(probeWithSndfile(target)->loopBpm, 120);
        }
    }
    const auto events = usageEvents("clip_exported");
    // Fatal on a mismatch, because the next lines index the fourth event.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(*events[3].fields.at("format").word(), "m4a");
    EXPECT_EQ(*events[3].fields.at("how").word(), "save");
    EXPECT_EQ(defaults->string("saveFolder"), QDir::cleanPath(out.path()));
}

// The defaults are filled from the lowest priority up: with neither key the home folder's path is
// used, then `midiExportFolder` replaces it, then `saveFolder` wins although the MIDI folder is
// still set.
TEST_F(Saving, ThePanelStartsInTheLastFolderElseTheMidiFolderElseDocumentsKivClips) {
    auto model = makeExportModel({});
    EXPECT_EQ(model->clipExport().makeSavePanel("a.wav", "wav").startFolder, AppPaths::homeFolder() + "/Documents/KIV/Clips");
    defaults->setString("midiExportFolder", "/midi/folder");
    EXPECT_EQ(model->clipExport().makeSavePanel("a.wav", "wav").startFolder, "/midi/folder");
    defaults->setString("saveFolder", "/save/folder");
    const SavePanelRequest request = model->clipExport().makeSavePanel("a.wav", "wav");
    EXPECT_EQ(request, (SavePanelRequest{"a.wav", "/save/folder", "wav", "WAV audio"}));
    // The suffix is matched without regard to case: "song" gains ".wav", while "song.WAV" stays as
    // it is instead of becoming "song.WAV.wav".
    EXPECT_EQ(withForcedSuffix("/x/song", "wav"), "/x/song.wav");
    EXPECT_EQ(withForcedSuffix("/x/song.WAV", "wav"), "/x/song.WAV");
}

// The panel opens where the model says, or in the nearest folder above it that exists, under $HOME
// whatever the account's entry says; never in the working directory, where a dialog given a missing
// folder opens.
TEST_F(Saving, ThePanelOpensInAnExistingFolderUnderHomeNeverTheWorkingDirectory) {
    ScratchDir home;
    ScratchDir elsewhere;
    const QByteArray savedHome = qgetenv("HOME");
    const QString savedDirectory = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir::setCurrent(elsewhere.path());
    // HOME and the working directory belong to the whole process, so they are put back even if the
    // test ends early. Declared after the folders and saved values, the guard runs before they are
    // destroyed.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        QDir::setCurrent(savedDirectory);
    });
    auto model = makeExportModel({});
    EXPECT_EQ(model->clipExport().makeSavePanel("a.wav", "wav").startFolder, home.path() + "/Documents/KIV/Clips");

    struct Case {
        const char* name;
        QString made;  // folders made under home first
        QString wanted;
        QString opens;
    };
    // The order matters, as folders made for one case stay for the next. With only Documents made,
    // the search climbs from Clips past KIV and stops at Documents; "/no/such/folder" has no
    // existing parent under home, so home itself opens.
    const Case cases[] = {
        {"nothing made", {}, home.path() + "/Documents/KIV/Clips", home.path()},
        {"Documents only", "Documents", home.path() + "/Documents/KIV/Clips", home.path() + "/Documents"},
        {"all of it", "Documents/KIV/Clips", home.path() + "/Documents/KIV/Clips", home.path() + "/Documents/KIV/Clips"},
        {"a folder elsewhere", {}, elsewhere.path(), elsewhere.path()},
        {"a folder since removed", {}, "/no/such/folder", home.path()},
        {"none", {}, {}, home.path()},
    };
    // Opens the real dialog, reads the folder it shows and closes it.
    const auto dialogFolder = [](const QString& wanted) {
        QString shown;
        // Queued before the dialog opens, because `save` blocks in the dialog's own event loop;
        // the timer fires inside that loop and finds the dialog visible.
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                    shown = dialog->directory().absolutePath();
                    dialog->reject();
                }
        });
        // The rejection from the timer is what lets this call return, and a rejected dialog gives
        // no path.
        EXPECT_EQ(FileDialogPanels().save({"a.wav", wanted, "wav", "WAV audio"}), std::nullopt);
        return shown;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.made.isEmpty()) QDir(home.path()).mkpath(c.made);
        // Each case is checked twice: the computed folder first, then the one a real dialog shows
        // when given the unadjusted wish.
        EXPECT_EQ(panelStartFolder(c.wanted), c.opens);
        EXPECT_EQ(dialogFolder(c.wanted), c.opens);
    }
    // The third case has made the whole path by now, so the model's default folder opens without
    // any climbing.
    EXPECT_EQ(dialogFolder(model->clipExport().makeSavePanel("a.wav", "wav").startFolder), home.path() + "/Documents/KIV/Clips");
}

TEST_F(Saving, SavingOverAnExistingFileReplacesItWhole) {
    const Recording clip = sineClip("Over", 2);
    auto model = makeExportModel({clip});
    ScratchDir out;
    const QString target = out.file("over.wav");
    // This text isn't a WAV, so the probe below can succeed only if the old content is gone.
    writeBytes(target, "an older file");
    saveAudio(*model, target);
    EXPECT_TRUE(probeWithSndfile(target));
    EXPECT_EQ(filesIn(out.path()), QStringList{"over.wav"});  // no temporary file left beside it
}

TEST_F(Saving, TheLastRequestForAFileWins) {
    // The lengths differ so that the frame count tells which clip ended up in the file.
    const Recording first = sineClip("First", 2);
    const Recording second = sineClip("Second", 3);
    auto model = makeExportModel({first, second});
    const QString target = scratch.file("same.wav");
    // The folder has to exist for the system to resolve "sub/.." in the second path.
    QDir().mkpath(scratch.file("sub"));
    model->clipExport().saveClip(first, target);
    model->clipExport().saveClip(second, scratch.path() + "/sub/../same.wav");  // the same file, spelled otherwise
    settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; });
    ASSERT_TRUE(probeWithSndfile(target));
    // Three seconds at 48,000 frames each make 144,000, the second clip; the first would give
    // 96,000.
    EXPECT_NEAR(double(probeWithSndfile(target)->frames), 3 * 48'000.0, 10);
    // The save that was overtaken isn't counted, and nothing stays in `lastSaves` once both are
    // over.
    EXPECT_EQ(usageEvents("clip_exported").size(), 1u);
    EXPECT_TRUE(model->clipExport().lastSaves().empty());
}

TEST_F(Saving, AudioAndChordsWriteTheMidiBesideTheAudio) {
    const Recording clip = chordClip("Chords", 4);
    auto model = makeExportModel({clip});
    ScratchDir out;
    const QString target = out.file("chords.wav");
    saveAudio(*model, target, true);
    EXPECT_TRUE(probeWithSndfile(target));
    // Building the MIDI data again from the same clip gives the same bytes, so equality shows the
    // file is complete and not cut short.
    EXPECT_EQ(bytesOf(out.file("chords.mid")), *MIDIExport::fileData(clip));
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(usageEvents("midi_exported").size(), 1u);
    EXPECT_EQ(filesIn(out.path()), (QStringList{"chords.mid", "chords.wav"}));
}

// A .mid beside a new audio file is replaced only when the user says so; beside an audio file being
// replaced it goes with the audio, unasked.
TEST_F(Saving, AnExistingMidiIsAskedAboutOnlyBesideANewAudioFile) {
    struct Case {
        const char* name;
        bool audioExisted;
        int answer;
    };
    // The third case would answer with a refusal, so if the question were asked there by mistake
    // the MIDI would stay old and the checks would fail.
    const Case cases[] = {{"new audio, replace", false, alertPrimaryResponse},
                          {"new audio, cancel", false, alertSecondaryResponse},
                          {"audio replaced, would cancel", true, alertSecondaryResponse}};
    const Recording clip = chordClip("Beside", 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir folder;
        const QString target = folder.file("beside.wav");
        const QString midi = folder.file("beside.mid");
        writeBytes(midi, "someone else's MIDI");
        if (c.audioExisted) writeBytes(target, "older audio");
        alerts.shown.clear();
        // Gives one fixed answer to every alert and keeps what was asked, so a case can check both
        // the wording and that no question came.
        class Answering final : public AlertPresenter {
        public:
            explicit Answering(int answer) : answer_(answer) {}
            int runModal(const AlertContent& content) override {
                asked.push_back(content);
                return answer_;
            }
            std::vector<AlertContent> asked;

        private:
            int answer_;
        } answering(c.answer);
        // A copy of the fixture's services with the alerts redirected. `answering` is declared
        // before the model and so outlives it, as the model holds a pointer to it.
        AppServices given = exportServices();
        given.alerts = &answering;
        AppModel model({clip}, std::nullopt, given);
        panels.saveAnswer = target;
        model.clipExport().exportAudioAndMIDI();
        const bool replaces = c.audioExisted || c.answer == alertPrimaryResponse;
        // The first wait may end as soon as the question was asked, before the files are in place.
        // The second then waits for the flash where a replacement is due, and passes at once after
        // a cancel.
        settleUntil([&] { return model.clipExport().exportsUnderWay() == 0 && (!answering.asked.empty() || model.clipExport().saveFlash()); });
        settleUntil([&] { return model.clipExport().saveFlash() || !replaces; });

        if (c.audioExisted) {
            EXPECT_TRUE(answering.asked.empty());
        } else {
            ASSERT_EQ(answering.asked.size(), 1u);
            EXPECT_EQ(answering.asked[0].title, "Replace “beside.mid”?");
            // The folder appears by its last name only, and the no-break spaces are part of the
            // expected text.
            EXPECT_EQ(answering.asked[0].text,
                      "A file with this name is already in " + QFileInfo(folder.path()).fileName() +
                          ". Replacing it\u00A0overwrites\u00A0it.");
            EXPECT_EQ(answering.asked[0].secondary, "Cancel");
        }
        EXPECT_TRUE(alerts.shown.empty());
        if (replaces) {
            EXPECT_EQ(bytesOf(midi), *MIDIExport::fileData(clip));
            EXPECT_TRUE(probeWithSndfile(target));
            EXPECT_TRUE(model.clipExport().saveFlash());
        } else {
            // Cancelling drops the whole save: the old MIDI keeps its bytes and the audio isn't
            // written either.
            EXPECT_EQ(bytesOf(midi), "someone else's MIDI");
            EXPECT_FALSE(exists(target));
            EXPECT_FALSE(model.clipExport().saveFlash());
        }
        EXPECT_EQ(filesIn(folder.path()).size(), replaces ? 2u : 1u);
    }
}

// There is no wait after the command: the checks follow directly, so this test relies on the MIDI
// being written before the call returns.
TEST_F(Saving, ChordsAloneAreWrittenWholeFromTheCommand) {
    const Recording clip = chordClip("Only Chords", 4);
    auto model = makeExportModel({clip});
    ScratchDir out;
    panels.saveAnswer = out.file("only.mid");
    model->clipExport().exportChordsMIDI();
    ASSERT_EQ(panels.saves.size(), 1u);
    EXPECT_EQ(panels.saves[0].suffix, "mid");
    EXPECT_TRUE(panels.saves[0].name.endsWith(".mid"));
    EXPECT_EQ(bytesOf(out.file("only.mid")), *MIDIExport::fileData(clip));
    EXPECT_EQ(filesIn(out.path()), QStringList{"only.mid"});
    EXPECT_TRUE(model->clipExport().saveFlash());
    EXPECT_EQ(usageEvents("midi_exported").size(), 1u);
    // A chords save sets the same remembered folder as an audio save.
    EXPECT_EQ(defaults->string("saveFolder"), QDir::cleanPath(out.path()));
}

TEST_F(Saving, AFailedCopyOntoTheTargetIsReportedAndNothingIsCounted) {
    const Recording clip = sineClip("Nowhere", 2);
    auto model = makeExportModel({clip});
    // The target's folder doesn't exist, so the file can't be put there; the alert is what ends
    // the wait in `saveAudio`.
    saveAudio(*model, scratch.file("missing folder/clip.wav"));
    ASSERT_EQ(alertsTitled("Couldn't save the clip").size(), 1u);
    EXPECT_TRUE(alerts.shown[0].text.contains("clip.wav"));
    // A failed save must not become the next panel's starting folder.
    EXPECT_FALSE(defaults->string("saveFolder"));
    EXPECT_TRUE(usageEvents("clip_exported").empty());
}

TEST_F(Saving, SavedShowsForOnePointSixSecondsAndACopyHidesIt) {
    auto model = makeExportModel({});
    model->clipExport().flashSaved();
    advance(1599ms);
    EXPECT_TRUE(model->clipExport().saveFlash());
    advance(1ms);
    EXPECT_FALSE(model->clipExport().saveFlash());

    // "Saved" would end at 1.6 s, but the copy at 1 s takes its place. At 2 s the old deadline has
    // passed and the copy, which lasts 1.4 s, runs until 2.4 s.
    model->clipExport().flashSaved();
    advance(1s);
    model->clipExport().flashCopied(true);
    EXPECT_FALSE(model->clipExport().saveFlash());
    EXPECT_TRUE(model->clipExport().copyFlash());
    advance(1s);  // the cancelled "Saved" timer does nothing to the copy
    EXPECT_TRUE(model->clipExport().copyFlash());
}

}  // namespace
}  // namespace kiv::test
