/*
 * Runs LibraryStore against real files: loading library.json, setting unreadable text aside,
 * repairing old titles and chord spellings, sorting, and saving directly or through the background
 * queue. A typical test puts JSON on disk with writeFile() or store.save(), loads it, then
 * compares the clips or the file's exact bytes. Library files lie in a ScratchDir, but
 * recordingsFolder(), peaksFolder() and deletedFolder() are global paths, so tests that use them
 * share those folders. Order matters within a store: a load that cannot set a bad file aside
 * blocks the saves that follow it.
 */
#include "library/library_folders.h"
#include "library/library_json.h"
#include "library/library_store.h"
#include "library_test_clips.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string_view>

namespace kiv {
namespace {

using test::plainClip;
using test::ScratchDir;

// A failed ASSERT here leaves only this helper, not the test that called it. The QFile destructor
// closes the file, so the bytes are flushed before the caller goes on to load them.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file and an empty one both give an empty array, so a test that must tell them apart
// also checks that the file exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QDir::Files leaves out folders, so a folder that merely has a matching name is not counted as a
// set-aside library.
QStringList asideFiles(const QString& folder) {
    return QDir(folder).entryList({"library.unreadable-*.json"}, QDir::Files);
}

// Pastes its arguments in unescaped, so a title may hold no bare quote or backslash, and extra has
// to start with its own comma. Tests break a record by replacing exact substrings such as
// "duration": 4, so the spacing here matters to them.
QByteArray record(const char* id, const char* title, const char* date, const QByteArray& extra = {}) {
    return QByteArray(R"({"id": ")") + id + R"(", "title": ")" + title + R"(", "createdAt": ")" + date +
           R"(", "duration": 4, "micUsed": false, "silenceStart": 0, "silenceEnd": 0, "inF": 0, "outF": 1,
           "masterFile": "M.caf")" + extra + "}";
}

TEST(LibraryStore, NoFileIsAnEmptyLibraryAndCreatesNothing) {
    ScratchDir dir;
    const LibraryStore store(dir.file("library.json"));
    EXPECT_TRUE(store.load().empty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A single fault anywhere makes load() reject the whole file, rename it and return an empty
// library. Each case gets its own folder, so the count of set-aside files starts at zero.
TEST(LibraryStore, UnreadableFilesAreSetAside) {
    struct Case { const char* name; QByteArray text; };
    const QByteArray good = record("6F1C4A52-0A8E-4B57-9B1D-2C3D4E5F6A7B", "Clip 1", "2024-05-01T14:03:07Z");
    // replace() edits in place, hence the copy of good in each case that uses it. The huge case
    // puts 100 MiB of spaces before a valid record and a trailing comma, so the fault shows only
    // at the very end and the whole text still has to be kept.
    const Case cases[] = {
        {"zero bytes", ""},
        {"missing required member", "[" + QByteArray(good).replace(R"("masterFile")", R"("masterFil")") + "]"},
        {"truncated", "[" + good.left(good.size() / 2)},
        {"not UTF-8", "[" + QByteArray(good).replace("Clip 1", "Clip \xe9") + "]"},
        {"wrong type", "[" + QByteArray(good).replace(R"("duration": 4)", R"("duration": "4")") + "]"},
        {"object at the top", good},
        {"date with fractions", "[" + QByteArray(good).replace("07Z", "07.250Z") + "]"},
        {"huge", "[" + QByteArray(100 * 1024 * 1024, ' ') + good + ",]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        writeFile(dir.file("library.json"), c.text);
        const LibraryStore store(dir.file("library.json"));
        EXPECT_TRUE(store.load().empty());
        EXPECT_FALSE(QFileInfo::exists(dir.file("library.json")));
        const QStringList aside = asideFiles(dir.path());
        // Has to be an ASSERT: front() on an empty list below would be undefined.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(dir.file(aside.front())), c.text);  // the user's data is kept whole
        // Once the bad file has moved, nothing at the old path is left to protect, so saving stays
        // allowed.
        EXPECT_FALSE(store.writesBlocked());
        store.save({plainClip()});  // the next save writes a fresh library.json
        // A new store reads the file from disk, so the check does not lean on anything the first
        // store remembers.
        EXPECT_EQ(LibraryStore(dir.file("library.json")).load().size(), 1u);
    }
}

// An empty array is valid JSON for a library with no clips, unlike the zero-byte file, which
// counts as unreadable. Loading must neither move it nor rewrite it.
TEST(LibraryStore, AnEmptyArrayIsAnEmptyLibraryLeftInPlace) {
    ScratchDir dir;
    writeFile(dir.file("library.json"), "[]");
    EXPECT_TRUE(LibraryStore(dir.file("library.json")).load().empty());
    EXPECT_EQ(readFile(dir.file("library.json")), "[]");
    EXPECT_TRUE(asideFiles(dir.path()).isEmpty());
}

// When the bad file cannot be renamed, it is still the only copy of the user's data. The store
// then remembers that it is blocked, and save() and saveAndWait() both throw instead of replacing
// the file.
TEST(LibraryStore, AnUnreadableFileThatCannotBeSetAsideIsNeverOverwritten) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    ScratchDir dir;
    const QString folder = dir.file("locked");
    QDir().mkpath(folder);
    writeFile(folder + "/library.json", "[{\"broken\"");
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);  // no renames in the folder
    const LibraryStore store(folder + "/library.json");
    EXPECT_TRUE(store.load().empty());
    EXPECT_TRUE(store.writesBlocked());
    // The copy is made after the load, so it has to carry the block with it; otherwise a save
    // through the copy would overwrite the file.
    const LibraryStore copy = store;
    // With the folder writable again, the file system no longer stands in the way, so the
    // exceptions below must come from the remembered block.
    chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_THROW(copy.save({plainClip()}), LibraryError);
    EXPECT_THROW(store.saveAndWait({plainClip()}), LibraryError);
    EXPECT_EQ(readFile(folder + "/library.json"), "[{\"broken\"");
}

TEST(LibraryStore, WritesThatCannotRunBecauseTheFileWasNotSetAside) {
    // The same rule where permissions cannot stop the move (as root): the move aside fails because
    // the library file is a folder's name clash.
    ScratchDir dir;
    const QString url = dir.file("library.json");
    writeFile(url, "garbage");
    // The set-aside name ends in the current time in whole seconds, so a folder can be put in its
    // way beforehand.
    const QString aside = dir.file("library.unreadable-" + QString::number(QDateTime::currentSecsSinceEpoch()) + ".json");
    QDir().mkpath(aside);  // a taken name: the rename fails
    QDir().mkpath(aside.left(aside.size() - 7) + QString::number(QDateTime::currentSecsSinceEpoch() + 1) + ".json");
    const LibraryStore store(url);
    store.load();
    if (!store.writesBlocked()) GTEST_SKIP() << "the second changed under the test";
    // Even an empty list is refused, since writing it would replace the unreadable bytes just the
    // same.
    EXPECT_THROW(store.save({}), LibraryError);
    EXPECT_EQ(readFile(url), "garbage");
}

// Titles made from a time of day become numbered ones, oldest first, counting on from the largest
// number in use. Here that is 3, so the clip of May 5 becomes Clip 4, that of May 6 at 21:41 Clip
// 5 and that of May 7 Clip 6. "clip 3" and "Clip 3a" do not fit the pattern and stay. The fourth
// title has a narrow no-break space before PM and must match like the one with a plain space.
TEST(LibraryStore, LoadRepairsTitlesChordsAndOrder) {
    ScratchDir dir;
    const QByteArray text = "[" +
        record("00000000-0000-0000-0000-000000000001", "Clip 3", "2024-05-06T10:00:00Z") + "," +
        record("00000000-0000-0000-0000-000000000002", "Recording 9:41 PM", "2024-05-06T21:41:00Z") + "," +
        record("00000000-0000-0000-0000-000000000003", "Clip 10:02am", "2024-05-05T10:02:00Z") + "," +
        record("00000000-0000-0000-0000-000000000004", "Recording 9:41\xe2\x80\xaf" "PM", "2024-05-07T21:41:00Z") + "," +
        record("00000000-0000-0000-0000-000000000005", "clip 3", "2024-05-01T00:00:00Z",
               ", \"key\": \"E\xe2\x99\xad minor\", \"chords\": [{\"name\": \"D\xe2\x99\xaf" "m\", \"start\": 0, \"end\": 1}]") + "," +
        record("00000000-0000-0000-0000-000000000006", "Clip 3a", "2024-05-01T00:00:00Z") + "]";
    writeFile(dir.file("library.json"), text);
    const std::vector<Recording> clips = LibraryStore(dir.file("library.json")).load();
    ASSERT_EQ(clips.size(), 6u);
    QStringList titles;
    for (const Recording& clip : clips) titles << clip.title;
    // Newest first; equal dates keep their order from the file.
    EXPECT_EQ(titles, QStringList({"Clip 6", "Clip 5", "Clip 3", "Clip 4", "clip 3", "Clip 3a"}));
    // The clip's key is E♭ minor, so a stored D♯m is read as E♭m.
    EXPECT_EQ(clips[4].chords.at(0).name, QString::fromUtf16(u"E♭m"));
}

// Loaded chords are respelled for the reader, but that must not count as a change: an untouched
// clip goes back to disk with its old spelling.
TEST(LibraryStore, ChordsNeverChangedAreSavedByteForByte) {
    ScratchDir dir;
    // Sixty seconds later than the other clip, so newest-first sorting keeps the order of the
    // encoded text and the byte comparison can hold.
    Recording newer = plainClip("Clip 2", 1714572187 + 60);
    newer.key = QString::fromUtf16(u"E♭ minor");
    // Spelled for another key than the clip's: read respelled, saved as they stand.
    newer.chords = {{QString::fromUtf16(u"D♯m"), 0, 1, std::vector<int>{51, 54, 58}}, {"N", 1, 2, std::nullopt}};
    Recording older = plainClip("Clip 1");
    older.chords = {{"C", 0, 1, std::nullopt}, {"G", 1, 2, std::nullopt}, {"F", 2, 3, std::nullopt}};
    older.fullTake = FullTake{20, 0.01, 0.02, 0.5, 2, {{QString::fromUtf16(u"A♯"), 0, 1, std::nullopt}}, 0.25, 0, 25};
    const QByteArray text = LibraryJson::encode({newer, older});
    writeFile(dir.file("library.json"), text);
    const LibraryStore store(dir.file("library.json"));
    std::vector<Recording> clips = store.load();
    ASSERT_EQ(clips.size(), 2u);
    // Saved once before the test looks at a chord and once after, so that looking at chords cannot
    // alter what is written.
    store.save(clips);
    EXPECT_EQ(readFile(dir.file("library.json")), text);  // saved before they were read
    EXPECT_EQ(clips[0].chords.at(0).name, QString::fromUtf16(u"E♭m"));
    EXPECT_EQ(clips[1].fullTake->chords.at(0).name, QString::fromUtf16(u"B♭"));
    EXPECT_EQ(clips[1].chords.size(), 3u);
    store.save(clips);
    EXPECT_EQ(readFile(dir.file("library.json")), text);  // and after

    // A chord that cannot be read costs that chord alone: the library is read whole, and saved whole.
    const QByteArray broken = QByteArray(text).replace(R"("name": "G")", R"("nome": "G")");
    // Makes sure the replacement found its text; otherwise the rest would test an intact file.
    ASSERT_NE(broken, text);
    writeFile(dir.file("library.json"), broken);
    clips = store.load();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_TRUE(asideFiles(dir.path()).isEmpty());
    // G has no readable name and is dropped from the list, while C and F around it are kept.
    EXPECT_EQ(clips[1].chords, (ChordList{{"C", 0, 1, std::nullopt}, {"F", 2, 3, std::nullopt}}));
    // Changes one clip only. The other still holds the unreadable chord, which has to survive the
    // save even though it is missing from the loaded list.
    clips[0].title = "Clip 3";
    store.save(clips);
    EXPECT_EQ(readFile(dir.file("library.json")), QByteArray(broken).replace(R"("Clip 2")", R"("Clip 3")"));
}

TEST(LibraryStore, DefaultTitleNumbers) {
    std::vector<Recording> clips{plainClip("Clip 007"), plainClip("Clip 3 "), plainClip("Clip 99999999999999999999"),
                                 plainClip("Recording 1:05 AM", 100), plainClip("Clip 1:05 am", 50)};
    // 007 counts as 7, and the twenty-digit number is too large for 64 bits and is passed over, so
    // the next free number is 8. "Clip 1:05 am" is the older of the last two; if its space before
    // am were accepted, it would take 8 and the Recording title 9.
    LibraryStore::migrateDefaultTitles(clips);
    EXPECT_EQ(clips[3].title, "Clip 8");
    EXPECT_EQ(clips[4].title, "Clip 1:05 am");
}

// 9223372036854775807 is the largest signed 64-bit value, so adding one would overflow. The
// numbering stops there instead, and the renamed clips share that title.
TEST(LibraryStore, OldTitlesAfterTheLargestNumberStayAtIt) {
    ScratchDir dir;
    const QByteArray text = "[" +
        record("00000000-0000-0000-0000-000000000001", "Clip 9223372036854775807", "2024-05-06T10:00:00Z") + "," +
        record("00000000-0000-0000-0000-000000000002", "Clip 1:00am", "2024-05-05T01:00:00Z") + "," +
        record("00000000-0000-0000-0000-000000000003", "Recording 2:00 AM", "2024-05-05T02:00:00Z") + "]";
    writeFile(dir.file("library.json"), text);
    const std::vector<Recording> clips = LibraryStore(dir.file("library.json")).load();
    ASSERT_EQ(clips.size(), 3u);
    for (const Recording& clip : clips) EXPECT_EQ(clip.title, "Clip 9223372036854775807");
}

// The three clips of 1:00 have equal dates, so their place in the file decides. Counting on from
// Clip 2 they become 3, 4 and 5, and the newer Clip 2 sorts ahead of them.
TEST(LibraryStore, OldTitlesOfTheSameTimeAreNumberedInFileOrder) {
    ScratchDir dir;
    const QByteArray text = "[" +
        record("00000000-0000-0000-0000-000000000001", "Recording 1:00 AM", "2024-05-05T01:00:00Z") + "," +
        record("00000000-0000-0000-0000-000000000002", "Clip 1:00am", "2024-05-05T01:00:00Z") + "," +
        record("00000000-0000-0000-0000-000000000003", "Clip 2", "2024-05-06T01:00:00Z") + "," +
        record("00000000-0000-0000-0000-000000000004", "Recording 1:00 AM", "2024-05-05T01:00:00Z") + "]";
    writeFile(dir.file("library.json"), text);
    const LibraryStore store(dir.file("library.json"));
    // loadList() has to repair and sort exactly as load() does, so both run on one file against
    // one expected list.
    for (const bool asList : {false, true}) {
        SCOPED_TRACE(asList);
        QStringList titles;
        if (asList) {
            for (const Recording& clip : store.loadList()) titles << clip.title;
        } else {
            for (const Recording& clip : store.load()) titles << clip.title;
        }
        EXPECT_EQ(titles, QStringList({"Clip 2", "Clip 3", "Clip 4", "Clip 5"}));
    }
}

TEST(LibraryStore, SaveWritesWhatLoadReadsBack) {
    ScratchDir dir;
    const LibraryStore store(dir.file("sub/library.json"));
    std::vector<Recording> clips{test::fullClip(), plainClip("a/b: c", 1714572100)};
    // 1714572200 is later than the second clip's 1714572100, so loading newest first returns the
    // pair in the order saved.
    clips[0].createdAt = QDateTime::fromSecsSinceEpoch(1714572200, Qt::UTC);
    // The store is built before its folder exists, but the folder must be there by the first save:
    // a save into a missing folder fails.
    QDir().mkpath(dir.file("sub"));
    store.save(clips);
    EXPECT_TRUE(QFileInfo(recordingsFolder()).isDir());
    EXPECT_TRUE(QFileInfo(peaksFolder()).isDir());
    const std::vector<Recording> read = store.load();
    ASSERT_EQ(read.size(), 2u);
    // Loading spells chords for the clip's key, so the expected clip has to be respelled too
    // before the two can be equal.
    EXPECT_EQ(read[0], clips[0].respellingChords(clips[0].key));
    EXPECT_EQ(read[1].title, "a/b: c");
    // Without QDir::Hidden the listing skips names that start with a dot, so a hidden spare file
    // beside the library would not fail this check.
    EXPECT_EQ(QDir(dir.file("sub")).entryList(QDir::Files), QStringList{"library.json"});
}

TEST(LibraryStore, LoadSortsNewestFirstKeepingTheOrderOfEqualTimes) {
    ScratchDir dir;
    const LibraryStore store(dir.file("library.json"));
    // A fixed seed gives the same dates on every run. 300 clips over 40 possible seconds guarantee
    // many ties, which is what the test is after.
    std::mt19937 random(5);
    std::vector<Recording> clips;
    for (int i = 0; i < 300; ++i) clips.push_back(plainClip(QString("Take %1").arg(i), 1714572187 + random() % 40));
    store.save(clips);
    std::vector<Recording> expected = clips;
    // A stable sort is the reference: an unstable one could swap clips of equal time and make the
    // expected order arbitrary.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Recording& a, const Recording& b) { return a.createdAt > b.createdAt; });
    const std::vector<Recording> loaded = store.load();
    ASSERT_EQ(loaded.size(), expected.size());
    // Titles carry the index at which each clip was saved, so a swap among equal dates shows up
    // here.
    for (std::size_t i = 0; i < loaded.size(); ++i) EXPECT_EQ(loaded[i].title, expected[i].title) << i;
}

// A reader that opened library.json before a save still reads the whole old text after it: the save
// never writes the file in place, whether the spare file beside it is fresh, reused or odd.
TEST(LibraryStore, SavesNeverWriteTheCurrentFileInPlace) {
    // prepare() runs after the first saves and just before the save under test, to put the spare
    // path into the state that the case names.
    struct Case {
        const char* name;
        void (*prepare)(const QString& url, const QString& spare);
    };
    const Case cases[] = {
        {"no spare", [](const QString&, const QString&) {}},
        {"spare from the last save", [](const QString&, const QString&) {}},
        {"spare is a second name of the library",
         [](const QString& url, const QString& spare) {
             // link() fails if the target name exists, so an old spare goes first. Afterwards both
             // names lead to the same file, and writing into the spare would change the current
             // library.
             QFile::remove(spare);
             ASSERT_EQ(link(QFile::encodeName(url).constData(), QFile::encodeName(spare).constData()), 0);
         }},
        {"spare is a folder",
         [](const QString&, const QString& spare) {
             QFile::remove(spare);
             // A folder cannot be opened for writing as a file, so the save has to manage without
             // reusing this spare.
             QDir().mkpath(spare);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const QString url = dir.file("library.json");
        const QString spare = dir.file(".library.json.spare");
        const LibraryStore store(url);
        std::vector<Recording> clips{plainClip("Clip 1")};
        store.save(clips);
        // The second save is what can leave a spare behind. The string_view makes this a
        // comparison of text; two const char pointers would compare addresses.
        if (std::string_view(c.name) != "no spare") store.save(clips);
        c.prepare(url, spare);
        const QByteArray before = readFile(url);
        // Opened before the save and read only after it. The handle stays with the old file when
        // another one takes over its name, but would see new bytes if the file were written in
        // place.
        QFile reader(url);
        ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
        clips.push_back(plainClip("Clip 2", 1714572200));
        store.save(clips);
        EXPECT_EQ(reader.readAll(), before);
        EXPECT_EQ(store.load().size(), 2u);
        // One more save, starting from whatever the last one left at the spare path.
        store.save({});
        EXPECT_TRUE(store.load().empty());
    }
}

TEST(LibraryStore, BackgroundSavesRunInOrderAndReportFailuresOnTheMainThread) {
    ScratchDir dir;
    const LibraryStore store(dir.file("library.json"));
    // Save number i holds i clips, so the count found at the end tells which save was written
    // last.
    for (int i = 1; i <= 20; ++i) {
        std::vector<Recording> clips;
        for (int j = 0; j < i; ++j) clips.push_back(plainClip());
        store.saveInBackground(clips, [](const LibraryError&) { ADD_FAILURE() << "no failure expected"; });
    }
    // Goes behind the twenty queued saves. If one of those ran later, fewer than 21 clips would be
    // read back.
    store.saveAndWait(std::vector<Recording>(21, plainClip()));
    EXPECT_EQ(store.load().size(), 21u);

    // The parent folder is never made, so the write has to fail.
    const LibraryStore broken(dir.file("missing-folder/library.json"));
    std::optional<QString> failure;
    bool onMainThread = false;
    // The callback captures locals by reference, so it has to run before this test returns; the
    // two calls below see to that.
    broken.saveInBackground({plainClip()}, [&](const LibraryError& error) {
        failure = error.description();
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // The queue runs its work in order, so an empty task that has finished means the failed save
    // before it has finished too.
    LibraryStore::queue().sync([] {});
    // The failure is handed over to the main thread, where no event loop is running in this test,
    // so its events are processed by hand.
    QCoreApplication::processEvents();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(onMainThread);
}

// Name clashes are settled file by file and nothing is overwritten: a file whose name is taken at
// the other end stays where it is, while the clip's other file can still move.
TEST(LibraryStore, MovesFilesIntoAndOutOfDeleted) {
    Recording clip = plainClip();
    clip.peaksFile = "P.peaks";
    QDir().mkpath(recordingsFolder());
    QDir().mkpath(peaksFolder());
    writeFile(recordingsFolder() + "/" + clip.masterFile, "master");
    writeFile(peaksFolder() + "/P.peaks", "peaks");
    clip.moveFilesToDeleted(true);
    EXPECT_TRUE(QFileInfo::exists(deletedFolder() + "/" + clip.masterFile));
    EXPECT_TRUE(QFileInfo::exists(deletedFolder() + "/P.peaks"));
    EXPECT_FALSE(QFileInfo::exists(recordingsFolder() + "/" + clip.masterFile));
    // Back out, while Recordings already holds a master of that name: both stay.
    writeFile(recordingsFolder() + "/" + clip.masterFile, "newer");
    // The master stays in Deleted because of the newer one, but the peaks file meets no clash and
    // comes back.
    clip.moveFilesToDeleted(false);
    EXPECT_EQ(readFile(recordingsFolder() + "/" + clip.masterFile), "newer");
    EXPECT_TRUE(QFileInfo::exists(deletedFolder() + "/" + clip.masterFile));
    EXPECT_EQ(readFile(peaksFolder() + "/P.peaks"), "peaks");
    // Into Deleted when Deleted holds the name already: the clip's file stays.
    clip.moveFilesToDeleted(true);
    // Deleted still holds the first master from the refused move above, so the newer one cannot go
    // in.
    EXPECT_EQ(readFile(recordingsFolder() + "/" + clip.masterFile), "newer");

    moveDeletedFolderToTrash();
    // isEmpty() is also true for a folder that does not exist, so this holds whether the folder
    // itself or only its contents went.
    EXPECT_TRUE(QDir(deletedFolder()).isEmpty());
}

// Names kept in a library are cut down to their last path component: "../../x.caf" in /a gives
// /a/x.caf. An empty name or ".." leaves no file name at all, and the result is nullopt.
TEST(LibraryStore, StoredFileNamesStayInsideTheirFolders) {
    Recording clip = plainClip();
    clip.masterFile = "../../outside.caf";
    clip.peaksFile = "..";
    EXPECT_EQ(clip.peaksURL(), std::nullopt);
    EXPECT_EQ(fileInFolder("/a", "../../x.caf"), QString("/a/x.caf"));
    EXPECT_EQ(fileInFolder("/a", ""), std::nullopt);
    Recording noPeaks = plainClip();
    EXPECT_EQ(noPeaks.peaksURL(), std::nullopt);
    noPeaks.peaksFile = "X.peaks";
    EXPECT_EQ(noPeaks.peaksURL(), peaksFolder() + "/X.peaks");
}

}  // namespace
}  // namespace kiv
