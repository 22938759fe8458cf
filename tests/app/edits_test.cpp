// Crop, save as new clip, restore and delete, with their files on disk and their undo records.
#include "support/model_fixture.h"
#include "support/sound_clip.h"

#include "library/library_folders.h"
#include "library/peaks_file.h"
#include "library/placeholder_waveform.h"
#include "platform/files/audio_file_reader.h"

#include <QDir>
#include <QFile>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// Builds clips whose sound and peaks reveal their position, so a test can tell from a copied file
// which part of the source it came from. The default handles keep 0.2 to 0.6 of 10 s, that is 2 s
// to 6 s, and most expected numbers below follow from that. A test that checks announcements calls
// listen before the edit, since only later ones are collected.
class Edits : public ModelTest {
protected:
    // A 10 s clip with a real 48 kHz master and its peaks (one per 240 frames, each its own index).
    Recording soundClip(const QString& title, double inF = 0.2, double outF = 0.6) {
        Recording clip = clipWithFiles(title);
        clip.inF = inF;
        clip.outF = outF;
        writeSoundMaster(clip, 10);
        // 10 s × 48000 / 240 = 2000 values, 200 a second, so the value for 2 s is 400 / 2000.
        std::vector<float> peaks(2000);
        for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = static_cast<float>(i) / 2000.0f;
        writePeaks(peaksPath(clip), peaks);
        return clip;
    }
    // Counts what is in the file on disk, not what the clip's record claims; at 48 kHz, 192000
    // frames are 4 s.
    static std::int64_t framesOf(const QString& path) { return openAudioFile(path)->format().frames; }
    // Needs a selected clip. The tests call it again after an undo, redo or restore instead of
    // keeping the reference across the change.
    static const Recording& selected(const AppModel& model) { return *model.selectedRecordingPointer(); }
    std::vector<QString> spoken;
    void listen(AppModel& model) {
        QObject::connect(&model, &AppModel::announcement, [this](const QString& text) { spoken.push_back(text); });
    }
};

TEST_F(Edits, CropOnlyWhenTheHandlesKeepLessThanTheClip) {
    struct Case {
        double inF, outF;
        bool crops;
    };
    // Keeping 0.9990 of the clip counts as keeping it whole, while 0.9989 is already a crop,
    // whichever handle moved. On these 10 s clips the first case leaves out 5 ms at each end.
    for (const Case& c : {Case{0.0005, 0.9995, false}, Case{0.0006, 0.9995, true}, Case{0.0005, 0.9994, true}}) {
        SCOPED_TRACE(c.inF);
        auto cropping = makeModel({soundClip(QStringLiteral("Edge"), c.inF, c.outF)});
        cropping->edits().crop();
        EXPECT_EQ(selected(*cropping).hasFullTake(), c.crops);
        // A second model with a fresh clip, because the crop above has already changed the first.
        // Both edits must draw the line at the same place.
        auto copying = makeModel({soundClip(QStringLiteral("Edge"), c.inF, c.outF)});
        copying->edits().saveAsNewClip();
        EXPECT_EQ(copying->recordings().size(), c.crops ? 2 : 1);
    }
}

TEST_F(Edits, CropKeepsTheMasterUntilFinalAndUndoes) {
    const Recording clip = soundClip(QStringLiteral("Song"));
    auto model = makeModel({clip});
    listen(*model);
    model->edits().crop();

    const Recording& cropped = selected(*model);
    // 0.6 × 10 s less 0.2 × 10 s leaves 4 s. The crop's bounds stay in seconds of the full take,
    // while the handles are fractions of the cropped clip and so go back to 0 and 1.
    EXPECT_NEAR(cropped.duration, 4.0, 1e-12);
    EXPECT_EQ(cropped.cropStart, 2.0);
    EXPECT_EQ(cropped.cropEnd, 6.0);
    EXPECT_EQ(cropped.inF, 0.0);
    EXPECT_EQ(cropped.outF, 1.0);
    ASSERT_TRUE(cropped.fullTake);
    EXPECT_EQ(framesOf(masterPath(clip)), 480000);  // the full take stays until the crop is made final
    ASSERT_TRUE(model->toasts()->undoToast());
    EXPECT_EQ(model->toasts()->undoToast()->title, QStringLiteral("Cropped"));
    EXPECT_EQ(model->toasts()->undoToast()->detail, QStringLiteral("Song"));
    EXPECT_EQ(spoken.back(), QStringLiteral("Cropped Song to 0:02–0:06. Ctrl+Z undoes."));
    EXPECT_EQ(model->history()->undoActionName(), QStringLiteral("Crop"));

    model->history()->undo();
    // Compares the whole record, so undo has to bring back the handles and duration and drop the
    // full take as well.
    EXPECT_EQ(selected(*model), clip);
    model->history()->redo();
    EXPECT_EQ(selected(*model).cropEnd, 6.0);

    // Made final, the master holds the kept region alone.
    model->finalizeFullTakes();
    EXPECT_FALSE(selected(*model).hasFullTake());
    // 4 s × 48000 = 192000 frames. The path comes from the selected clip rather than the earlier
    // copy, so the check follows the file the record names now.
    EXPECT_EQ(framesOf(masterPath(selected(*model))), 192000);
}

TEST_F(Edits, RestoreBringsTheFullTakeBack) {
    const Recording clip = soundClip(QStringLiteral("Whole"));
    auto model = makeModel({clip});
    model->edits().restoreFullTake();  // nothing to restore
    // A restore that changes nothing must not leave an undo step that would seem to do nothing.
    EXPECT_TRUE(model->history()->undoStack().empty());

    model->edits().crop();
    model->edits().restoreFullTake();
    EXPECT_EQ(selected(*model).duration, 10.0);
    // The crop's bounds become handles again, 2 s / 10 s and 6 s / 10 s, so the kept region is
    // still marked in the full take.
    EXPECT_NEAR(selected(*model).inF, 0.2, 1e-12);
    EXPECT_NEAR(selected(*model).outF, 0.6, 1e-12);
    EXPECT_FALSE(selected(*model).hasFullTake());
    EXPECT_EQ(model->history()->undoActionName(), QStringLiteral("Restore"));
    // The crop's own toast may still be up, so this rules out only a toast for the restore.
    EXPECT_FALSE(model->toasts()->undoToast() && model->toasts()->undoToast()->title == QStringLiteral("Restore"));
    model->history()->undo();
    EXPECT_TRUE(selected(*model).hasFullTake());
}

TEST_F(Edits, SaveAsNewClipWritesItsOwnMasterAndPeaks) {
    Recording clip = soundClip(QStringLiteral("Source"));
    clip.silenceStart = 0.025;  // the label counts from 0.25 s: 1.75 s to 5.75 s
    auto model = makeModel({clip, soundClip(QStringLiteral("Other"))});
    listen(*model);
    model->edits().saveAsNewClip();

    ASSERT_EQ(model->recordings().size(), 3);
    // The new clip goes right after its source, ahead of "Other". This is a copy, as its id and
    // file name are needed after undo has taken the clip out of the list.
    const Recording made = model->recordings()[1];
    // The label rounds 1.75 s and 5.75 s to the nearest second; cutting off the fraction would
    // give 0:01–0:05.
    EXPECT_EQ(made.title, QStringLiteral("Source 0:02–0:06"));
    EXPECT_NEAR(made.duration, 4.0, 1e-12);
    EXPECT_EQ(made.masterFile, made.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf"));
    EXPECT_EQ(framesOf(masterPath(made)), 192000);
    const auto peaks = readPeaks(peaksPath(made));
    ASSERT_TRUE(peaks);
    ASSERT_EQ(peaks->size(), 800u);  // 2 s to 6 s at 200 a second
    EXPECT_EQ(peaks->front(), 400.0f / 2000.0f);
    // The loudest value of the slice, which on a rising ramp is its last: index 6 × 200 - 1 =
    // 1199.
    EXPECT_EQ(made.masterPeak, 1199.0f / 2000.0f);
    EXPECT_EQ(model->selectedID(), clip.id);  // the selection stays on the source
    EXPECT_EQ(model->take().justAddedID(), made.id);
    EXPECT_EQ(model->scrollTarget(), made.id);
    advance(600ms);
    EXPECT_FALSE(model->take().justAddedID());
    EXPECT_EQ(model->toasts()->undoToast()->title, QStringLiteral("New clip"));
    EXPECT_EQ(spoken.back(), QStringLiteral("New clip Source 0:02–0:06. Ctrl+Z undoes."));
    const QString name = made.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_FALSE(exists(deletedPath(name + QStringLiteral(" new clip.caf"))));

    model->history()->undo();
    EXPECT_EQ(model->recordings().size(), 2);
    // Undo moves the new master among the deleted files instead of erasing it, and redo can then
    // bring back the same clip with all its frames.
    EXPECT_TRUE(exists(deletedPath(name + QStringLiteral(".caf"))));
    model->history()->redo();
    EXPECT_EQ(model->recordings()[1].id, made.id);
    EXPECT_EQ(framesOf(masterPath(model->recordings()[1])), 192000);
}

TEST_F(Edits, ANewClipOfACroppedClipCopiesTheSoundItPlays) {
    // A ramp master: sample i is i / 480000, so the copy says where it came from.
    Recording clip = clipWithFiles(QStringLiteral("Ramp"), false);
    writeSoundMaster(clip, 10, 48000, [](std::int64_t i) { return static_cast<float>(i) / 480000.0f; });
    clip.inF = 0.2;
    clip.outF = 0.6;
    auto model = makeModel({clip});
    model->edits().crop();  // 2 s to 6 s of the master, which still holds all 10 s
    // The handles now count in the cropped 4 s: 0.25 is 1 s and 0.5 is 2 s into the clip, which is
    // 3 s to 4 s of the master.
    model->updateRecording(clip.id, [](Recording& each) {
        each.inF = 0.25;
        each.outF = 0.5;
    });
    model->edits().saveAsNewClip();
    const Recording made = model->recordings()[1];
    const auto reader = openAudioFile(masterPath(made));
    EXPECT_EQ(reader->format().frames, 48000);  // 1 s
    std::vector<float> first(2);
    ASSERT_EQ(reader->read(first, 1), 1);
    // 3 s × 48000 = 144000. A copy that forgot the crop's start would begin at 1 s, with 48000 /
    // 480000.
    EXPECT_EQ(first[0], 144000.0f / 480000.0f);  // 2 s + 0.25 × 4 s into the master
}

// Peaks files hold one value per round(rate / 200) frames: 221 frames, 199.55 values a second at
// 44.1 kHz. Slicing them at 200 a second drifts by a value every 2 s of the clip's start.
TEST_F(Edits, TheNewClipsPeaksFollowTheFilesBucketSize) {
    Recording clip = clipWithFiles(QStringLiteral("CD"), false);
    clip.duration = 20;
    clip.inF = 0.5;
    clip.outF = 0.6;
    writeSoundMaster(clip, 20, 44100);
    // This clip was made without the fixture's usual files, so its peaks file is named by hand
    // after the master.
    clip.peaksFile = clip.masterFile;
    clip.peaksFile->replace(QStringLiteral(".caf"), QStringLiteral(".peaks"));
    std::vector<float> peaks(3991);  // 20 s of 221-frame buckets
    // Each value is its own bucket number, so the first and last values of the copy say directly
    // which buckets were taken.
    for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = static_cast<float>(i);
    writePeaks(peaksPath(clip), peaks);
    auto model = makeModel({clip});
    model->edits().saveAsNewClip();
    const auto made = readPeaks(peaksPath(model->recordings()[1]));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->front(), 1995.0f);  // round(10 s × 44100 / 221), not 2000
    // 529200 / 221 is 2394.6, rounded to 2395. That end is exclusive, so the last bucket copied is
    // 2394.
    EXPECT_EQ(made->back(), 2394.0f);   // up to round(12 s × 44100 / 221) = 2395
}

TEST_F(Edits, SaveAsNewClipWithoutAudioTakesThePlaceholder) {
    Recording clip = clipWithFiles(QStringLiteral("Demo"), false);
    QFile::remove(masterPath(clip));
    // Moves the start handle so that the handles cut something off; with the whole clip kept, no
    // new clip would be made.
    clip.inF = 0.5;
    mockSeeds()[clip.id] = 7;
    auto model = makeModel({clip});
    model->edits().saveAsNewClip();
    ASSERT_EQ(model->recordings().size(), 2);
    const Recording made = model->recordings()[1];
    EXPECT_FALSE(exists(masterPath(made)));
    // The new clip takes over its source's seed. With no master to copy, this is a success without
    // an alert, unlike a master that exists but cannot be read, as in the next test.
    EXPECT_EQ(mockSeeds()[made.id], 7);
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(Edits, AFailedCopyAddsNothing) {
    Recording clip = clipWithFiles(QStringLiteral("Broken"));  // its master is not audio
    clip.inF = 0.5;
    auto model = makeModel({clip});
    model->edits().saveAsNewClip();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, QStringLiteral("Couldn't make the new clip"));
    EXPECT_FALSE(alerts.shown[0].text.isEmpty());
    EXPECT_EQ(model->recordings().size(), 1);
    EXPECT_TRUE(model->history()->undoStack().empty());
    // The one file is the broken master itself, so the failed copy has left nothing beside it.
    EXPECT_EQ(QDir(recordingsFolder()).entryList(QDir::Files).size(), 1);
}

TEST_F(Edits, DeleteChoosesTheNextClipToSelect) {
    struct Case {
        const char* name;
        QString query;
        int deleted;  // index in the library
        // Index among the three clips left after the delete, so a clip that stood behind the
        // deleted one has moved down by one. Every case must give a value, as it is read
        // unconditionally.
        std::optional<int> selected;
    };
    // The library: "ant1", "bee1", "ant2", "bee2"; the query "ant" shows the ants.
    const Case cases[] = {
        {"the last visible clip selects the visible one before it", QStringLiteral("ant"), 2, 0},
        {"a visible clip selects the visible one after it", QStringLiteral("ant"), 0, 1},  // ant2, now index 1
        {"a hidden clip selects the clip that followed it", QStringLiteral("ant"), 1, 1},   // ant2
        {"the last clip of the library selects the one before", QString(), 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Recording> clips;
        for (const char* title : {"ant1", "bee1", "ant2", "bee2"}) clips.push_back(clipWithFiles(QString::fromLatin1(title)));
        auto model = makeModel(clips);
        model->setQuery(c.query);
        // Selected after the query is set, so that the case's clip is the one deleted even when
        // the query hides it, as with "bee1" in the third case.
        model->setSelectedID(clips[c.deleted].id);
        model->edits().deleteSelected();
        ASSERT_EQ(model->recordings().size(), 3);
        EXPECT_EQ(model->selectedID(), model->recordings()[*c.selected].id);
        EXPECT_EQ(model->toasts()->undoToast()->title, QStringLiteral("Moved to Trash"));
        EXPECT_TRUE(exists(deletedPath(clips[c.deleted].masterFile)));
    }
}

TEST_F(Edits, DeletingTheOnlyClipDuringARenameSavesNoTitle) {
    const Recording clip = clipWithFiles(QStringLiteral("Only"));
    auto model = makeModel({clip});
    listen(*model);
    model->beginRename(clip.id);
    model->setDraftTitle(QStringLiteral("Typed"));
    // The rename is still open here with "Typed" as its draft. Deleting must drop the draft, not
    // store it: the announcement names the clip by its old title, and undo brings back that title
    // too.
    model->edits().deleteSelected();
    EXPECT_TRUE(model->editing().isNone());
    EXPECT_FALSE(model->selectedID());
    EXPECT_EQ(spoken.back(), QStringLiteral("Moved Only to Trash. Ctrl+Z undoes."));
    model->history()->undo();
    EXPECT_EQ(model->recordings().front().title, QStringLiteral("Only"));
    EXPECT_TRUE(exists(masterPath(clip)));
}

}  // namespace
}  // namespace kiv::test
