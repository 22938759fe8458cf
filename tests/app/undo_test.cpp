/*
 * Checks the undo history by taking edits back and forth and comparing the clip list, the
 * selection, the files on disk and the toasts. An edit changes the model first and then pushes a
 * record; undo() applies the record's earlier state and moves it to the redo stack, and redo()
 * does the reverse. Delete and add records also move the clip's files into and out of the Deleted
 * folder. Some tests push records by hand, so the state they set up must match what the record
 * says.
 */
#include "support/model_fixture.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

class Undo : public ModelTest {
protected:
    // Five clips with their files; the third is index 2.
    void SetUp() override {
        for (const char* title : {"A", "B", "C", "D", "E"}) clips.push_back(clipWithFiles(title));
        model = makeModel(clips);
    }
    // A delete as the delete edit records it: files into Deleted, the clip out, one record.
    void deleteAt(int index) {
        // A copy, taken before the list changes, because the record needs the whole clip to put it
        // back.
        const Recording clip = model->recordings()[static_cast<std::size_t>(index)];
        clip.moveFilesToDeleted(true);
        QList<Recording> rest = model->recordings();
        rest.erase(rest.begin() + index);
        model->setRecordings(rest);
        model->history()->push(Change{Change::Delete{clip, index}});
    }
    QStringList titles() const {
        QStringList list;
        for (const Recording& clip : model->recordings()) list << clip.title;
        return list;
    }

    // The clips as first built. Their ids and file names stay usable here after a clip has left
    // the model.
    QList<Recording> clips;
    std::unique_ptr<AppModel> model;
};

TEST_F(Undo, DeleteMovesFilesBothWays) {
    deleteAt(2);
    const Recording& c = clips[2];
    EXPECT_TRUE(exists(deletedPath(c.masterFile)));

    model->history()->undo();
    EXPECT_EQ(titles(), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(model->selectedID(), c.id);
    EXPECT_TRUE(exists(masterPath(c)));
    EXPECT_TRUE(exists(peaksPath(c)));
    EXPECT_FALSE(exists(deletedPath(c.masterFile)));
    EXPECT_EQ(model->history()->redoActionName(), QStringLiteral("Delete"));

    model->history()->redo();
    EXPECT_EQ(titles(), (QStringList{"A", "B", "D", "E"}));
    EXPECT_TRUE(exists(deletedPath(c.masterFile)));
    EXPECT_TRUE(exists(deletedPath(*c.peaksFile)));
    EXPECT_FALSE(exists(masterPath(c)));
    EXPECT_EQ(model->selectedID(), clips[3].id);  // the clip that followed it
    EXPECT_EQ(model->scrollTarget(), clips[3].id);
}

// After a redone delete, the neighbour at the first, middle and last row.
TEST_F(Undo, NeighbourSelectedAfterRedoneDelete) {
    struct Case {
        int index;
        const char* selected;
    };
    // The clip that moves into the freed row is selected. Row 4 was the last, so the choice falls
    // on the clip before it, D.
    for (const Case c : {Case{0, "B"}, Case{2, "D"}, Case{4, "D"}}) {
        SCOPED_TRACE(c.index);
        model = makeModel(clips);
        deleteAt(c.index);
        model->history()->undo();
        model->history()->redo();
        ASSERT_TRUE(model->selectedRecording());
        EXPECT_EQ(model->selectedRecording()->title, QString::fromLatin1(c.selected));
        // Each round builds a new model over the same files, so the deleted clip's files must be
        // back in place before the next.
        model->history()->undo();
    }
}

TEST_F(Undo, LastClipGoneLeavesNothingSelected) {
    model = makeModel({clips[0]});
    deleteAt(0);
    // The history has to perform the delete for its selection rule to run, so the one done by hand
    // is undone and then redone.
    model->history()->undo();
    model->history()->redo();
    EXPECT_EQ(model->selectedID(), std::nullopt);
    EXPECT_TRUE(model->recordings().empty());
}

TEST_F(Undo, ADeleteBeyondTheEndComesBackLast) {
    deleteAt(4);
    // Leaves one clip while the record still says row 4, so the undo has to hold the row to the
    // list's length, 1.
    model->setRecordings({model->recordings()[0]});
    model->history()->undo();
    EXPECT_EQ(titles(), (QStringList{"A", "E"}));
}

TEST_F(Undo, CropRenameTrimAndSwapsGoBackAndForth) {
    Recording& first = clips[0];
    first.key = "A minor";
    first.keyAlt = "C major";
    first.bpm = 120;
    first.bpmAlt = 60;
    model = makeModel(clips);
    const Recording original = model->recordings()[0];

    // Crop as the crop edit records it.
    Recording trimmed = original;
    trimmed.inF = 0.25;
    trimmed.outF = 0.75;
    const Recording cropped = trimmed.croppedToHandles();
    model->commitRecording(cropped);
    // Runs from the untouched original rather than the trimmed copy, so one undo takes back the
    // handles along with the crop.
    model->history()->push(Change{Change::Update{original, cropped, "Crop"}});
    // Rename through the field.
    model->beginRename(original.id);
    // The blanks and the line break around the name are trimmed on commit.
    model->setDraftTitle("  Riff\n");
    model->commitRename();
    // Trim step.
    const Recording beforeTrim = model->recordings()[0];
    model->setTrimEdge(original.id, TrimRules::Handle::end, 0.5);
    model->pushUpdateIfChanged(beforeTrim, "Trim");
    model->edits().swapKey();
    model->edits().swapTempo();

    const Recording& now = model->recordings()[0];
    EXPECT_EQ(now.title, QStringLiteral("Riff"));
    EXPECT_EQ(now.key, QStringLiteral("C major"));
    EXPECT_EQ(now.bpm, 60);
    EXPECT_EQ(now.outF, 0.5);
    // Newest first, the order in which undo meets them; redo walks the list from its far end.
    const QStringList names{"Tempo", "Key", "Trim", "Rename", "Crop"};
    for (const QString& name : names) {
        EXPECT_EQ(model->history()->undoActionName(), name);
        model->history()->undo();
    }
    EXPECT_EQ(model->recordings()[0], original);
    EXPECT_EQ(model->history()->undoActionName(), std::nullopt);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        EXPECT_EQ(model->history()->redoActionName(), *it);
        model->history()->redo();
    }
    EXPECT_EQ(model->recordings()[0], now);
}

TEST_F(Undo, StacksKeepFiftyAndANewEditEmptiesRedo) {
    const Recording clip = clips[0];
    // Rename 1 goes from A to Take 1 and is the record pushed out by the 51st, so undoing the 50
    // that remain stops at Take 1.
    for (int i = 1; i <= 51; ++i) {
        const Recording before = model->recordings()[0];
        model->renameRecording(clip.id, QStringLiteral("Take %1").arg(i));
        model->pushUpdateIfChanged(before, "Rename");
    }
    EXPECT_EQ(model->history()->undoStack().size(), 50u);
    while (model->history()->undoActionName()) model->history()->undo();
    EXPECT_EQ(model->recordings()[0].title, QStringLiteral("Take 1"));  // the first rename cannot be undone
    EXPECT_EQ(model->history()->redoStack().size(), 50u);

    // One redo leaves 49 records on the redo stack, so the new edit has something to clear.
    model->history()->redo();
    const Recording before = model->recordings()[0];
    model->renameRecording(clip.id, "Fresh");
    model->pushUpdateIfChanged(before, "Rename");
    EXPECT_TRUE(model->history()->redoStack().empty());
}

TEST_F(Undo, RenamesThatChangeNothingPushNothing) {
    for (const QString& draft : {QString(), QStringLiteral("   \n"), QStringLiteral("A")}) {
        model->beginRename(clips[0].id);
        model->setDraftTitle(draft);
        model->commitRename();
    }
    EXPECT_TRUE(model->history()->undoStack().empty());
    EXPECT_EQ(model->editing(), Editing::none());
}

TEST_F(Undo, NothingWhileRecordingOrWithoutAlternative) {
    model->edits().swapKey();  // no keyAlt
    EXPECT_TRUE(model->history()->undoStack().empty());
    deleteAt(0);
    // With a current take the model counts as recording, and undo() returns without using up the
    // record.
    model->take().setCurrent(AppModel::Take{});
    model->history()->undo();
    EXPECT_EQ(model->history()->undoStack().size(), 1u);
}

TEST_F(Undo, AKeptTakeShiftsRecordPositions) {
    deleteAt(2);
    Recording fresh = clipWithFiles("New");
    model->insertNewRecording(fresh);
    // The new clip went in at row 0 without a record of its own, so the delete is still on top and
    // its row has moved from 2 to 3. std::get throws if the top record is of another kind.
    const auto& deleted = std::get<Change::Delete>(model->history()->undoStack().back().value);
    EXPECT_EQ(deleted.index, 3);
    model->history()->undo();
    EXPECT_EQ(titles(), (QStringList{"New", "A", "B", "C", "D", "E"}));
}

TEST_F(Undo, AddRecordsSelectTheClipTheyCameFrom) {
    Recording fresh = clipWithFiles("From crop");
    model->insertNewRecording(fresh);
    // The record holds the clip, its row and the clip it came from. Undo and redo both leave that
    // source selected, not the added clip.
    model->history()->push(Change{Change::Add{fresh, 0, clips[1].id}});
    model->history()->undo();
    EXPECT_EQ(titles(), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(model->selectedID(), clips[1].id);
    EXPECT_TRUE(exists(deletedPath(fresh.masterFile)));
    model->history()->redo();
    EXPECT_EQ(model->recordings()[0].id, fresh.id);
    EXPECT_EQ(model->selectedID(), clips[1].id);
    EXPECT_TRUE(exists(masterPath(fresh)));
}

TEST_F(Undo, ToastTimersWithHover) {
    model->showUndoToast("Moved to Trash", "C", "Moved C to Trash. Command-Z undoes.");
    ASSERT_TRUE(model->toasts()->undoToast());
    advance(4999ms);
    EXPECT_TRUE(model->toasts()->undoToast());
    advance(1ms);
    EXPECT_FALSE(model->toasts()->undoToast());

    model->showUndoToast("Cropped", "C", "Cropped.");
    advance(1s);
    model->toasts()->undoToastHover(true);
    advance(60s);
    EXPECT_TRUE(model->toasts()->undoToast());  // kept while the pointer stays
    // Of the first 5 s, 4 s were left, but leaving the toast starts a count of 2.5 s instead.
    model->toasts()->undoToastHover(false);
    advance(2499ms);
    EXPECT_TRUE(model->toasts()->undoToast());
    advance(1ms);
    EXPECT_FALSE(model->toasts()->undoToast());
}

TEST_F(Undo, UndoDismissesTheToast) {
    deleteAt(1);
    model->showUndoToast("Moved to Trash", "B", "Moved B to Trash. Command-Z undoes.");
    model->history()->undo();
    EXPECT_FALSE(model->toasts()->undoToast());
    // Its timer went with it: a later toast is not cleared by it.
    const UndoToast later{QUuid::createUuid(), "Cropped", "A"};
    model->toasts()->setUndoToast(later);
    advance(10s);
    EXPECT_EQ(model->toasts()->undoToast(), later);
}

}  // namespace
}  // namespace kiv::test
