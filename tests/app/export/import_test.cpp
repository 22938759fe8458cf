/*
 * Takes dropped files on their way into the library. The rules for what counts as audio, in what
 * order and how many are checked directly through the static functions of AppModel, on real files
 * in a scratch folder. The rest goes through a model: acceptDrop starts fileImportTask, which adds
 * clips in the background and leaves notes, alerts and usage events. Tests wait with importDone
 * for that task to end before they look at the results. Where nothing should happen there is no
 * end to wait for, and drain gives a wrong import the time to show itself.
 */
#include "export_fixture.h"

#include "library/import/file_import.h"
#include "library/library_folders.h"
#include "library/peaks_file.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// The no-break space is spelled out because in a literal it would look like an ordinary space, and
// a mismatch in the expected texts would be hard to see.
const QString nbsp(QChar(0x00A0));

// A short WAV of a quiet sine, made with libsndfile.
void writeWav(const QString& path, double seconds = 0.3) {
    SF_INFO info{};
    info.samplerate = 22'050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_TRUE(file);
    // The default of 0.3 s at 22,050 Hz gives 6615 samples. With one channel a frame is one
    // sample, so the vector's size is also the number of frames to write.
    std::vector<float> samples(static_cast<std::size_t>(seconds * info.samplerate));
    // A step of 0.05 radians per sample is a tone of about 175 Hz, and the factor keeps its peak
    // at 0.3.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(0.05 * double(i)));
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// A file named as audio that holds none.
void writeJunk(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
}

QList<QUrl> urls(const QStringList& paths) {
    QList<QUrl> list;
    for (const QString& path : paths) list.append(QUrl::fromLocalFile(path));
    return list;
}

// The titles in library order, top first, so that comparing lists also checks where the clips were
// placed.
QStringList titles(const AppModel& model) {
    QStringList list;
    for (const Recording& clip : model.recordings()) list.append(clip.title);
    return list;
}

class DroppedFiles : public ExportModelTest {
protected:
    QString folder(const QString& name) {
        const QString path = scratch.file(name);
        QDir().mkpath(path);
        return path;
    }
    // Lets queued calls and background work run for a while.
    static void drain() {
        // The condition holds at once, so each call lets only a little work through. Repeating it
        // gives queued calls the chance to queue others and have those run too.
        for (int i = 0; i < 20; ++i) settleUntil([] { return true; });
    }
    // Waits until the import has run out, with the notes it left.
    bool importDone(AppModel& model) {
        // The task is shared by drops that join a running import, so this waits for their files as
        // well. False means that the time ran out.
        return settleUntil([&] { return !model.fileImportTask; });
    }
};

TEST_F(DroppedFiles, TheOverlayCountsFilesUpToFifty) {
    // An unknown count reads the same as a single file. The limit itself is shown plainly as 50,
    // and "of" appears only when files will be left out, as with 73.
    const std::pair<std::optional<int>, QString> cases[] = {
        {std::nullopt, "Drop to" + nbsp + "analyze"},
        {1, "Drop to" + nbsp + "analyze"},
        {2, "Drop to" + nbsp + "analyze 2" + nbsp + "files"},
        {50, "Drop to" + nbsp + "analyze 50" + nbsp + "files"},
        {73, "Drop to" + nbsp + "analyze 50 of 73" + nbsp + "files"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(FileDropHold{count}.text(), text);
}

TEST_F(DroppedFiles, AFolderOpensOneLevelInFileManagerOrder) {
    const QString dropped = folder("drop");
    // Created in an order unlike the expected one, so the sorted result cannot come about by
    // accident.
    for (const char* name : {"b.wav", "a.mp3", "10.wav", "9.wav", ".hidden.wav", "x 08.wav", "x 7.wav", "x 00.wav"})
        writeWav(dropped + "/" + name);
    writeJunk(dropped + "/notes.txt");
    QDir().mkpath(dropped + "/sub");
    writeWav(dropped + "/sub/c.wav");
    // Numbers within names are compared by value: 9 comes before 10, and 00, 7, 08 stand in that
    // order although as text 08 would precede 7. The hidden file, the text file and the one in the
    // subfolder are left out.
    const QStringList found = AppModel::audioFilesIn({dropped});
    // Leading zeros do not change a number's place.
    EXPECT_EQ(found, (QStringList{dropped + "/9.wav", dropped + "/10.wav", dropped + "/a.mp3", dropped + "/b.wav",
                                  dropped + "/x 00.wav", dropped + "/x 7.wav", dropped + "/x 08.wav"}));

    const QString empty = folder("only text");
    writeJunk(empty + "/readme.txt");
    // Eight WAV files lie in the folder itself, and the hidden one does not count.
    EXPECT_EQ(AppModel::dropHold(QStringList{dropped}), FileDropHold{7});
    EXPECT_EQ(AppModel::dropHold(QStringList{empty}), FileDropHold{});  // a folder: the count is not known
    // A file that is no audio gives no hold at all. That differs from the empty hold, which
    // accepts the drop without a count, as for the empty list below.
    EXPECT_EQ(AppModel::dropHold(QStringList{empty + "/readme.txt"}), std::nullopt);
    EXPECT_EQ(AppModel::dropHold(QStringList{}), FileDropHold{});

    auto model = makeExportModel({});
    // The member takes URLs and returns a map with the count and the finished text. An invalid
    // QVariant is its way of saying that there is no hold.
    const QVariant held = model->dropHold(urls({dropped}));
    EXPECT_EQ(held.toMap().value("count").toInt(), 7);
    EXPECT_EQ(held.toMap().value("text").toString(), "Drop to" + nbsp + "analyze 7" + nbsp + "files");
    EXPECT_FALSE(model->dropHold(urls({empty + "/readme.txt"})).isValid());
}

// Playlists and cue sheets name audio files but are none, whatever type their extension has.
TEST_F(DroppedFiles, PlaylistsAndCueSheetsAreNotAudio) {
    const QString dropped = folder("lists");
    const QStringList lists{"mix.m3u", "stream.m3u8", "radio.pls", "album.cue", "party.xspf", "show.asx"};
    for (const QString& name : lists) writeJunk(dropped + "/" + name);
    writeWav(dropped + "/song.wav");
    EXPECT_EQ(AppModel::audioFilesIn({dropped}), QStringList{dropped + "/song.wav"});
    for (const QString& name : lists) {
        SCOPED_TRACE(name.toStdString());
        // Each list is also tried alone, because the folder and the single file are different
        // cases for dropHold.
        EXPECT_EQ(AppModel::dropHold(QStringList{dropped + "/" + name}), std::nullopt);
    }
    auto model = makeExportModel({});
    QStringList paths;
    for (const QString& name : lists) paths.append(dropped + "/" + name);
    model->acceptDrop(urls(paths));
    // The refusal happens within acceptDrop: no task is even begun.
    EXPECT_FALSE(model->fileImportTask);
    drain();
    EXPECT_TRUE(model->recordings().isEmpty());
    // The lists are passed over silently. A note here would mean that they had been tried as audio
    // and reported as unreadable.
    EXPECT_FALSE(model->toasts()->note());
}

TEST_F(DroppedFiles, OwnExportsTakeNothingButTheirCopiesElsewhereDo) {
    const QString cached = exportsFolder() + "/ABC/render/Song.wav";
    const QString handed = handedOutFolder() + "/ABC/render/Song.wav";
    for (const QString& path : {cached, handed}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeWav(path);
        EXPECT_TRUE(AppModel::isOwnExport(path));
    }
    // The folder itself is no export, only what lies below it.
    EXPECT_FALSE(AppModel::isOwnExport(exportsFolder()));
    // The detour through ".." leads to the same file, so the path has to be resolved before it is
    // compared with the folder.
    EXPECT_TRUE(AppModel::isOwnExport(handedOutFolder() + "/ABC/../ABC/render/Song.wav"));
    const QString copy = scratch.file("Song.wav");
    // The bytes are the same, only the place differs: where a file lies decides whether it counts
    // as an own export.
    QFile::copy(cached, copy);
    EXPECT_FALSE(AppModel::isOwnExport(copy));

    auto model = makeExportModel({});
    model->acceptDrop(urls({cached, handed}));
    EXPECT_FALSE(model->fileImportTask);
    model->acceptDrop(urls({copy}));
    ASSERT_TRUE(importDone(*model));
    // The title is the file's name without its extension.
    EXPECT_EQ(titles(*model), QStringList{"Song"});
}

TEST_F(DroppedFiles, OneDropLandsAtTheTopInDropOrderWithTheFirstSelected) {
    // A clip that is there beforehand shows that the new ones go above it.
    const Recording older = clipWithFiles("Older");
    auto model = makeExportModel({older});
    const QString dropped = folder("three");
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) writeWav(dropped + "/" + name, 1.0);
    QStringList announced;
    // How often the selected clip's views were told of a change since the library last changed.
    int selectedTold = 0;
    std::vector<int> selectedToldPerAdd;
    // The counting relies on the order of the signals for each clip: the library's change sets the
    // count to 0, the changes of the selected clip raise it, and the announcement stores it.
    QObject::connect(model.get(), &AppModel::recordingsChanged, [&] { selectedTold = 0; });
    QObject::connect(model.get(), &AppModel::selectedRecordingChanged, [&] { ++selectedTold; });
    QObject::connect(model.get(), &AppModel::announcement, [&](const QString& text) {
        announced.append(text);
        selectedToldPerAdd.push_back(selectedTold);
    });
    model->acceptDrop(urls({dropped + "/one.wav", dropped + "/two.wav", dropped + "/three.wav"}));
    ASSERT_TRUE(importDone(*model));

    // Each later file goes below the one before it. Adding all of them at the very top would give
    // three, two, one.
    EXPECT_EQ(titles(*model), (QStringList{"one", "two", "three", "Older"}));
    EXPECT_EQ(model->selectedID(), model->recordings()[0].id);
    EXPECT_EQ(announced, (QStringList{"Added one", "Added two", "Added three"}));
    // The first clip becomes the selected one; those placed below it leave its views alone.
    ASSERT_EQ(selectedToldPerAdd.size(), 3u);
    // How many times the views are told is left open for the first clip, but for the other two it
    // must be 0.
    EXPECT_GT(selectedToldPerAdd[0], 0);
    EXPECT_EQ(selectedToldPerAdd[1], 0);
    EXPECT_EQ(selectedToldPerAdd[2], 0);
    for (int i = 0; i < 3; ++i) {
        const Recording& clip = model->recordings()[i];
        SCOPED_TRACE(clip.title.toStdString());
        EXPECT_TRUE(clip.fromFile);
        EXPECT_EQ(clip.sourceName, "File");
        EXPECT_NEAR(clip.duration, 1.0, 0.01);
        EXPECT_EQ(clip.masterFile, clip.id.toString(QUuid::WithoutBraces).toUpper() + ".caf");
        EXPECT_TRUE(probeWithSndfile(masterPath(clip)));
        ASSERT_TRUE(clip.peaksFile);
        const auto peaks = readPeaks(peaksPath(clip));
        ASSERT_TRUE(peaks);
        // One second divided by 5 ms makes 200 values. One more or less is allowed for the last,
        // partly filled step.
        EXPECT_NEAR(double(peaks->size()), 200, 1);  // one per 5 ms
        ASSERT_TRUE(clip.masterPeak);
        // Exact equality is intended: the stored peak has to be the largest of the values in the
        // peaks file, not a separate measurement.
        EXPECT_EQ(*clip.masterPeak, *std::max_element(peaks->begin(), peaks->end()));
    }
    // Both the master and its peaks were moved out of the staging folder.
    EXPECT_TRUE(QDir(FileImport::stagingFolder()).isEmpty());
    EXPECT_FALSE(model->fileBatchLast);
    EXPECT_FALSE(model->toasts()->note());
    // One event for each file, not one for the whole drop.
    EXPECT_EQ(usageEvents("file_dropped").size(), 3u);
}

TEST_F(DroppedFiles, SixtyFilesTakeFiftyAndNameTheUnreadableOnesToo) {
    const QString dropped = folder("sixty");
    QStringList files;
    for (int i = 1; i <= 60; ++i) {
        // The number is padded to two digits, from "take 01.wav" to "take 60.wav".
        const QString path = dropped + QString("/take %1.wav").arg(i, 2, 10, QChar('0'));
        // Both unreadable files are among the first fifty, so they are really tried and use up two
        // of the places.
        if (i == 7 || i == 31) writeJunk(path);
        else writeWav(path, 0.1);
        files.append(path);
    }
    auto model = makeExportModel({});
    // The hold counts what was dropped, not what will be taken.
    EXPECT_EQ(model->dropHold(urls({dropped})).toMap().value("count").toInt(), 60);
    model->acceptDrop(urls({dropped}));
    ASSERT_TRUE(importDone(*model));
    // Fifty files are taken and two of them hold no audio, which leaves 48. The failed ones are
    // not made up for from the ten left over.
    EXPECT_EQ(model->recordings().size(), 48);
    ASSERT_TRUE(model->toasts()->note());
    EXPECT_EQ(model->toasts()->note()->value, ToastNote(ToastNote::FirstFifty{60}).value);
    advance(5s);  // the first note goes, the next one follows
    ASSERT_TRUE(model->toasts()->note());
    EXPECT_EQ(model->toasts()->note()->value, ToastNote(ToastNote::FilesFailed{{"take 07.wav", "take 31.wav"}}).value);
    model->toasts()->closeNote();
    EXPECT_FALSE(model->toasts()->note());
    EXPECT_EQ(usageEvents("file_failed").size(), 2u);
}

TEST_F(DroppedFiles, ASecondDropDuringAnImportKeepsItsOwnReport) {
    const QString first = folder("first");
    const QString second = folder("second");
    writeWav(first + "/a.wav");
    writeJunk(first + "/bad a.wav");
    writeWav(first + "/b.wav");
    writeJunk(second + "/bad b.wav");
    writeWav(second + "/c.wav");
    auto model = makeExportModel({});
    model->acceptDrop(urls({first}));
    // No events have run since the drop, so the import is sure to be still open when the second
    // one arrives.
    ASSERT_TRUE(model->fileImportTask);
    model->acceptDrop(urls({second}));  // joins the running import
    ASSERT_TRUE(importDone(*model));
    // The clips of the second drop follow those of the first, as if all had come together.
    EXPECT_EQ(titles(*model), (QStringList{"a", "b", "c"}));
    ASSERT_TRUE(model->toasts()->note());
    // Though both drops share one task, each note names the failures of its own drop. A common
    // report would list both files here.
    EXPECT_EQ(model->toasts()->note()->value, ToastNote(ToastNote::FilesFailed{{"bad a.wav"}}).value);
    // Closing a note brings up the next one at once, without the virtual time that the note would
    // otherwise take to go.
    model->toasts()->closeNote();
    ASSERT_TRUE(model->toasts()->note());
    EXPECT_EQ(model->toasts()->note()->value, ToastNote(ToastNote::FilesFailed{{"bad b.wav"}}).value);
}

TEST_F(DroppedFiles, AFullDiskIsReportedOnceWithTheNames) {
    // Zero bytes free leaves no room for a file of any size, so the outcome does not depend on how
    // much the import asks for.
    freeSpace = [] { return std::optional<std::int64_t>(0); };
    const QString dropped = folder("full");
    writeWav(dropped + "/only.wav");
    auto model = makeExportModel({});
    model->acceptDrop(urls({dropped + "/only.wav"}));
    ASSERT_TRUE(importDone(*model));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0], (AlertContent{"Not enough disk space",
                                             "Your Mac doesn’t have room for “only.wav”. Free up some space, then drop "
                                             "them again.",
                                             "OK", std::nullopt}));
    EXPECT_TRUE(model->recordings().empty());
    // The alert takes the place of the note. Having both would report the same file twice.
    EXPECT_FALSE(model->toasts()->note());
    // Nothing half written may stay behind among the recordings.
    EXPECT_TRUE(filesIn(recordingsFolder()).isEmpty());
    const auto failed = usageEvents("file_failed");
    ASSERT_EQ(failed.size(), 1u);
    // The reason sets this failure apart from a file that could not be read, as both are counted
    // under the same event name.
    EXPECT_EQ(*failed[0].fields.at("why").word(), "space");
    // A single file is named, while two or more are only counted.
    EXPECT_EQ(AppModel::noSpaceMessage({"a.wav", "b.wav"}),
              "Your Mac doesn’t have room for 2 of your files. Free up some space, then drop them again.");
}

TEST_F(DroppedFiles, ADropWhileRecordingIsIgnoredAndQueuedFilesWaitForTheTake) {
    const QString dropped = folder("take");
    writeWav(dropped + "/during.wav");
    writeWav(dropped + "/after.wav");
    auto model = makeExportModel({});
    // A default Take is enough, as what matters to the import is that there is a current one.
    model->take().setCurrent(AppModel::Take{});
    // This file is dropped for good and not put off: it is missing from the titles at the end,
    // although no take is running by then.
    model->acceptDrop(urls({dropped + "/during.wav"}));
    EXPECT_FALSE(model->fileImportTask);

    model->take().setCurrent(std::nullopt);
    model->acceptDrop(urls({dropped + "/after.wav"}));
    // Set directly after acceptDrop with no events in between, so the import is already queued but
    // has done nothing yet.
    model->take().setCurrent(AppModel::Take{});  // a take starts before the import's first step
    drain();
    // Time passes between the two drains, so an import that looks again after a while gets its
    // chance and still has to hold back.
    advance(500ms);
    drain();
    EXPECT_TRUE(model->recordings().empty());
    model->take().setCurrent(std::nullopt);
    // The take is over, and moving the clock lets the waiting import notice that and go on.
    advance(500ms);
    ASSERT_TRUE(importDone(*model));
    EXPECT_EQ(titles(*model), QStringList{"after"});
}

}  // namespace
}  // namespace kiv::test
