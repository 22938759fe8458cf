/*
 * Starts the model from a library file on disk and checks what it picks up, repairs and saves. A
 * test puts clips and files in place, calls launch(), and reads the outcome from the model or back
 * from the file. Saving is delayed: a change starts a wait of 500 ms on the test's clock, and the
 * write then goes through the library queue, so tests advance the clock and let the work settle.
 * saveLibraryNow() skips the wait and writes before it returns.
 */
#include "support/model_fixture.h"
#include "support/sound_clip.h"

#include "app/clip_values.h"
#include "library/library_folders.h"
#include "library/library_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

class Launch : public ModelTest {
protected:
    // Runs the launch steps on whatever the test has put on disk, where makeModel() starts from
    // the clips it is given.
    std::unique_ptr<AppModel> launch() { return AppModel::makeAtLaunch(services()); }
    // Writes past the model, so it belongs before launch().
    void writeLibrary(const std::vector<Recording>& clips) { LibraryStore(libraryFileURL()).save(clips); }
    // Reads with a store of its own, so it shows what reached the disk and not what the model has
    // in memory.
    static std::vector<Recording> savedLibrary() { return LibraryStore(libraryFileURL()).load(); }
    static QDateTime libraryWritten() { return QFileInfo(libraryFileURL()).lastModified(); }
};

TEST_F(Launch, SelectsTheNewestClip) {
    const Recording newer = clipWithFiles("Newer");
    const Recording older = clipWithFiles("Older");
    // The newer clip stands first in the file, and it is the one selected after the launch.
    writeLibrary({newer, older});
    auto model = launch();
    ASSERT_EQ(model->recordings().size(), 2u);
    EXPECT_EQ(model->selectedID(), newer.id);
}

TEST_F(Launch, TheSelectedClipShowsItsChordsAndOthersAreSavedAsTheyWere) {
    Recording newer = clipWithFiles("Newer");
    newer.chords = std::vector<ChordSpan>{{QStringLiteral("Am"), 0, 1, std::nullopt}};
    Recording older = clipWithFiles("Older");
    // In this key the sharps below are shown as flats: D♯m as E♭m, and A♯ as B♭.
    older.key = QString::fromUtf16(u"E♭ minor");
    older.bpm = 120, older.tempo = 120, older.firstBeat = 0;  // a grid, so that its chords can be exported
    older.chords = std::vector<ChordSpan>{{QString::fromUtf16(u"D♯m"), 0, 2, std::vector<int>{51, 54, 58}},
                                          {QString::fromUtf16(u"A♯"), 2, 4.5, std::nullopt}};
    writeLibrary({newer, older});
    auto model = launch();
    model->select(older.id);
    const auto shown = model->property("selectedRecording").value<ClipValues>().chords();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].toMap().value("name").toString(), QString::fromUtf16(u"E♭m"));
    EXPECT_EQ(shown[1].toMap().value("name").toString(), QString::fromUtf16(u"B♭"));
    EXPECT_EQ(shown[1].toMap().value("end").toDouble(), 4.5);
    EXPECT_TRUE(model->canExportChords());

    // Changing the other clip brings on a save that has to carry this one along without rewriting
    // its chord names.
    model->renameRecording(newer.id, "Renamed");
    model->saveLibraryNow();
    QFile saved(libraryFileURL());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("\"title\": \"Renamed\""));
    EXPECT_TRUE(text.contains(QString::fromUtf16(u"\"name\": \"D♯m\"").toUtf8()));  // as written, never changed
    // The store gives E♭m for an entry whose bytes say D♯m, so names are respelled on reading and
    // not in the file.
    EXPECT_EQ(savedLibrary().at(1).chords.at(0).name, QString::fromUtf16(u"E♭m"));
}

TEST_F(Launch, BringsMastersBackFromDeletedBeforeEmptyingIt) {
    const Recording returning = clipWithFiles("Returning");
    const Recording lost = clipWithFiles("Lost");
    // Made first, as QFile::rename doesn't create missing folders.
    QDir().mkpath(deletedFolder());
    // Both files of this clip lie in the deleted folder although the library still lists it, so
    // they must be fetched before the folder is emptied. The leftover file belongs to no listed
    // clip and goes.
    ASSERT_TRUE(QFile::rename(masterPath(returning), deletedPath(returning.masterFile)));
    ASSERT_TRUE(QFile::rename(peaksPath(returning), deletedPath(*returning.peaksFile)));
    ASSERT_TRUE(QFile::remove(masterPath(lost)));
    QFile leftover(deletedPath("leftover.caf"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    writeLibrary({returning, lost});

    auto model = launch();
    EXPECT_TRUE(exists(masterPath(returning)));
    EXPECT_TRUE(exists(peaksPath(returning)));
    EXPECT_FALSE(exists(masterPath(lost)));
    EXPECT_EQ(model->recordings().size(), 2u);  // a clip whose audio is gone stays listed
    EXPECT_TRUE(QDir(deletedFolder()).isEmpty());  // moved to the Trash
}

TEST_F(Launch, QueuesStaleAnalysisAndFindsOrphanTakes) {
    Recording stale = clipWithFiles("Stale");
    // A version that counts as out of date, so this clip alone is queued for analysis.
    stale.analysisVersion = 25;
    const Recording current = clipWithFiles("Current");
    writeLibrary({stale, current});
    // Empty files are enough, as these are told apart by name: the lower-case .caf ending counts,
    // .CAF and .wav don't, and files of known clips are left out.
    for (const char* name : {"orphan.caf", "upper.CAF", "other.wav"}) {
        QFile file(recordingsFolder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto model = launch();
    EXPECT_EQ(model->analysisQueue, std::vector<QUuid>{stale.id});
    EXPECT_EQ(model->orphanTakeFiles(), QStringList{recordingsFolder() + "/orphan.caf"});
}

TEST_F(Launch, AdoptsAnInterruptedTakeFoundBesideTheKnownClips) {
    const Recording known = clipWithFiles("Known");
    writeLibrary({known});
    Recording interrupted;  // only its master file exists, as after a crash mid-take
    interrupted.id = QUuid::createUuid();
    // The file name is the id in upper case without braces, and the adopted clip must come back
    // with that same id.
    interrupted.masterFile = interrupted.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    writeSoundMaster(interrupted, 1.0);
    auto model = launch();
    // Adoption may end after launch() has returned, so wait for the second clip to be listed.
    ASSERT_TRUE(settleUntil([&] { return model->recordings().size() == 2; }));
    const auto adopted = [&](const QUuid& id) {
        return std::count_if(model->recordings().begin(), model->recordings().end(),
                             [&](const Recording& clip) { return clip.id == id; });
    };
    // One of each: the take is adopted once, and the known clip is not listed a second time.
    EXPECT_EQ(adopted(interrupted.id), 1);
    EXPECT_EQ(adopted(known.id), 1);
}

TEST_F(Launch, MeasuresMissingMasterPeaksOffTheMainThread) {
    Recording measured = clipWithFiles("Measured");
    measured.masterPeak.reset();
    Recording gone = clipWithFiles("Gone");
    gone.masterPeak.reset();
    // With its master gone this clip gets no peak, and it must not keep the other one from being
    // measured.
    ASSERT_TRUE(QFile::remove(masterPath(gone)));
    writeLibrary({measured, gone});
    auto model = launch();
    ASSERT_TRUE(settleUntil([&] { return model->recordings().front().masterPeak.has_value(); }));
    EXPECT_FLOAT_EQ(*model->recordings().front().masterPeak, 0.25f);  // the largest value of its peaks file
    EXPECT_FALSE(model->recordings().back().masterPeak.has_value());
}

TEST_F(Launch, SavesOnceAfterABurstOfChanges) {
    const Recording clip = clipWithFiles("Burst");
    writeLibrary({clip});
    auto model = launch();
    // Removed so that a file found later can only come from a new save.
    QFile::remove(libraryFileURL());
    for (int i = 0; i < 10; ++i) {
        model->renameRecording(clip.id, QStringLiteral("Burst %1").arg(i));
        // Ten changes 400 ms apart add up to 4 seconds without a write, as none is followed by the
        // 500 ms of quiet that a save needs.
        advance(400ms);
    }
    EXPECT_FALSE(exists(libraryFileURL()));  // every change restarted the wait
    // 400 ms have passed since the last rename: these make it 499, and the next millisecond
    // completes the 500.
    advance(99ms);
    EXPECT_FALSE(exists(libraryFileURL()));
    advance(1ms);
    ASSERT_TRUE(settleUntil([] { return exists(libraryFileURL()); }));
    EXPECT_EQ(savedLibrary().front().title, QStringLiteral("Burst 9"));
}

TEST_F(Launch, EditsWhileASaveIsWrittenReachTheNextOneInTheSameBytes) {
    Recording first = clipWithFiles("First");
    first.chords = std::vector<ChordSpan>{{QStringLiteral("Am"), 0, 1, std::vector<int>{45, 48, 52}}};
    const Recording second = clipWithFiles("Second");
    writeLibrary({first, second});
    auto model = launch();
    // Lets the launch's work on the thread pool finish first, so that it doesn't mix with the two
    // saves under test.
    settleUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
    model->renameRecording(first.id, "First renamed");
    advance(500ms);  // the save is on its way to the library queue
    // These edits come while the first save may still be writing. They must not disturb it, and
    // the second save has to include them.
    model->renameRecording(second.id, "Second renamed");
    model->updateRecording(first.id, [](Recording& clip) { clip.chords.edit()[0].name = QStringLiteral("C"); });
    advance(500ms);
    // An empty job run on the same queue returns after the saves queued before it, so the file is
    // final when it is read.
    LibraryStore::queue().sync([] {});
    QFile saved(libraryFileURL());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString expectedPath = scratch.path() + "/expected.json";
    // A fresh store writes the model's clips in full. Equal bytes show that the second save left
    // nothing stale from the first; the titles and the chord are then checked by value.
    LibraryStore(expectedPath).save(std::vector<Recording>(model->recordings().begin(), model->recordings().end()));
    QFile expected(expectedPath);
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), expected.readAll());
    const std::vector<Recording> read = savedLibrary();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].title, QStringLiteral("First renamed"));
    EXPECT_EQ(read[0].chords[0].name, QStringLiteral("C"));
    EXPECT_EQ(read[1].title, QStringLiteral("Second renamed"));
}

TEST_F(Launch, QuitSavesAtOnce) {
    const Recording clip = clipWithFiles("Quit");
    auto model = makeModel({clip});
    model->renameRecording(clip.id, "Renamed before quitting");
    // Writes within the call, so the file can be read on the next line, and drops the save that
    // the rename had scheduled.
    model->saveLibraryNow();
    EXPECT_EQ(savedLibrary().front().title, QStringLiteral("Renamed before quitting"));
    EXPECT_FALSE(model->saveLibraryTask.has_value());
}

TEST_F(Launch, NothingIsSavedWithoutAStoreOrAfterTheModelIsGone) {
    const Recording clip = clipWithFiles("Gone");
    {
        // Without a store neither the delayed save nor the direct one makes a file.
        auto model = makeModel({clip}, false);
        model->renameRecording(clip.id, "No store");
        advance(1s);
        model->saveLibraryNow();
    }
    {
        auto model = makeModel({clip});
        model->renameRecording(clip.id, "Released");
    }
    // The second model went away with its save still waiting. A full second, twice the wait, must
    // not bring that save about.
    advance(1s);
    settleUntil([] { return true; });
    EXPECT_FALSE(exists(libraryFileURL()));
}

TEST_F(Launch, AFailingSaveAlertsOncePerRun) {
    const Recording clip = clipWithFiles("Unsaved");
    // A library file in a folder that cannot be made: every write fails.
    auto model = std::make_unique<AppModel>(QList<Recording>{clip}, LibraryStore("/proc/kiv/library.json"),
                                            services());
    // No folder can be made under /proc, so this save fails and shows the alert. The delayed save
    // after the rename fails too, but stays silent, as saveFailureShown is already set.
    model->saveLibraryNow();
    model->renameRecording(clip.id, "Again");
    advance(500ms);
    settleUntil([] { return true; });
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, QStringLiteral("Couldn’t save your clips’ list"));
    EXPECT_EQ(alerts.shown[0].primary, QStringLiteral("OK"));
    // The alert just informs, so OK is its one button.
    EXPECT_FALSE(alerts.shown[0].secondary.has_value());
    EXPECT_TRUE(model->saveFailureShown);
}

}  // namespace
}  // namespace kiv::test
