/*
 * Checks when short-lived marks end: toast notes, the landed and just-added clip ids, and the
 * search text that an insert clears. Each test starts from a fresh model without clips, and
 * advance() moves time to one millisecond before a limit and then onto it. A note put up with
 * setNote() outlasts ten seconds here, so if it vanished, a leftover timer would be the cause.
 */
#include "support/model_fixture.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

class Toasts : public ModelTest {
protected:
    std::unique_ptr<AppModel> model = makeModel({});
    const ToastNote failed{ToastNote::FilesFailed{{"a.wav"}}};
    const ToastNote fifty{ToastNote::FirstFifty{80}};
};

TEST_F(Toasts, ANewNoteReplacesTheOldAndKeepsItsFullTime) {
    model->toasts()->showNote(failed);
    advance(3s);
    model->toasts()->showNote(fifty);
    // A 5 s count left over from the first note would end 2 s into this step and take the second
    // note with it.
    advance(4999ms);
    EXPECT_EQ(model->toasts()->note(), fifty);
    advance(1ms);
    EXPECT_EQ(model->toasts()->note(), std::nullopt);
}

TEST_F(Toasts, HoverKeepsTheNoteAndLeavingEndsIt) {
    model->toasts()->showNote(failed);
    model->toasts()->noteHover(true);
    advance(30s);
    EXPECT_EQ(model->toasts()->note(), failed);
    // Leaving starts a new count of 2.5 s; the 30 s of hovering are not set against it.
    model->toasts()->noteHover(false);
    advance(2499ms);
    EXPECT_EQ(model->toasts()->note(), failed);
    advance(1ms);
    EXPECT_EQ(model->toasts()->note(), std::nullopt);
}

TEST_F(Toasts, ClosingEndsTheNoteAndItsTimer) {
    model->toasts()->showNote(failed);
    model->toasts()->closeNote();
    EXPECT_EQ(model->toasts()->note(), std::nullopt);
    model->toasts()->setNote(fifty);  // a later note is not cleared by the old timer
    advance(10s);
    EXPECT_EQ(model->toasts()->note(), fifty);
}

TEST_F(Toasts, AnUndoToastReplacesANote) {
    model->toasts()->showNote(failed);
    model->showUndoToast("Cropped", "Riff", "Cropped Riff. Command-Z undoes.");
    EXPECT_EQ(model->toasts()->note(), std::nullopt);
    // The note's timer went with it: a later note is not cleared by it.
    model->toasts()->setNote(fifty);
    advance(10s);
    EXPECT_EQ(model->toasts()->note(), fifty);
}

TEST_F(Toasts, LandingMarksLastTheirOwnTime) {
    const Recording first = clipWithFiles("First");
    const Recording second = clipWithFiles("Second");
    model->insertNewRecording(first);
    advance(500ms);
    model->insertNewRecording(second);
    EXPECT_EQ(model->take().landedID(), second.id);
    // Were the first clip's 700 ms still running, they would end 200 ms after the second insert.
    advance(699ms);
    EXPECT_EQ(model->take().landedID(), second.id);  // the first clip's timer did not clear it
    advance(1ms);
    EXPECT_EQ(model->take().landedID(), std::nullopt);
    EXPECT_EQ(model->selectedID(), second.id);
    EXPECT_EQ(model->scrollTarget(), second.id);

    model->take().setJustAddedID(first.id);
    // The mark was set by hand, so its 600 ms begin with this call.
    model->take().markJustAddedLater();
    advance(599ms);
    EXPECT_EQ(model->take().justAddedID(), first.id);
    advance(1ms);
    EXPECT_EQ(model->take().justAddedID(), std::nullopt);
}

TEST_F(Toasts, InsertingClearsTheSearch) {
    model->setQuery("bass");
    model->insertNewRecording(clipWithFiles("New"));
    EXPECT_EQ(model->query(), QString());
}

}  // namespace
}  // namespace kiv::test
