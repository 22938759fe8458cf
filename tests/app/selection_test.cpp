/*
 * Builds an AppModel from a few clips and checks searching, selecting, renaming, showing the list
 * and toggling the loop. A test changes the model through its setters and actions, then reads the
 * outcome from getters, signals or the stored defaults. Clips are addressed by their place in
 * recordings(), which keeps the order given to makeModel, with the newest first. The query stays
 * in force once set, so later reads of filteredRecordings() and later moves of the selection work
 * on the filtered clips.
 */
#include "support/model_fixture.h"

#include <QSignalSpy>

namespace kiv::test {
namespace {

class Selection : public ModelTest {
protected:
    // Key and tempo stay unset unless given, so a clip made from a title alone has neither for a
    // search to match.
    Recording clip(const QString& title, std::optional<QString> key = {}, std::optional<std::int64_t> bpm = {}) {
        Recording made = clipWithFiles(title, false);
        made.key = std::move(key);
        made.bpm = bpm;
        return made;
    }
    // Returns titles in the model's order, so comparing the list checks the order as well as the
    // matches. The query is left set afterwards, which SearchFollowsRenames relies on.
    QStringList found(const QString& query) {
        model->setQuery(query);
        QStringList titles;
        for (const Recording& each : model->filteredRecordings()) titles << each.title;
        return titles;
    }
    // Has to be assigned before found() is called, because found() dereferences it.
    std::unique_ptr<AppModel> model;
};

TEST_F(Selection, SearchResults) {
    model = makeModel({clip("Silver Lining", "A minor", 120), clip("Night drive", "A major", 119),
                       clip("Cold am take", "C minor", 121), clip("Loop 120", std::nullopt, std::nullopt),
                       clip("Late set", "A minor", 90), clip("Dreamy amber", "C major", 60), clip("Jam-am")});
    struct Case {
        const char* query;
        QStringList titles;
    };
    // A number also matches tempos one away: "120" finds 119, 120 and 121, and "Loop 120" by its
    // title, but not 90 or 60. Several words must all match: "am 120" drops "Night drive" for its
    // major key and "Late set" for its tempo of 90. "a minor" is read as a key, so "Cold am take"
    // in C minor is left out, while "ver" may match inside "Silver".
    const Case cases[] = {
        {"", {"Silver Lining", "Night drive", "Cold am take", "Loop 120", "Late set", "Dreamy amber", "Jam-am"}},
        {"ver", {"Silver Lining"}},
        // A minor by key, or the whole word in the title (not inside "dreamy" or "amber").
        {"am", {"Silver Lining", "Cold am take", "Late set", "Jam-am"}},
        {"120", {"Silver Lining", "Night drive", "Cold am take", "Loop 120"}},
        {"am 120", {"Silver Lining", "Cold am take"}},
        {"a minor", {"Silver Lining", "Late set"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(found(QString::fromUtf8(c.query)), c.titles);
    }
}

// The result is kept between keystrokes: every change of a clip must still show in the next read.
TEST_F(Selection, SearchFollowsRenames) {
    model = makeModel({clip("Night drive"), clip("Late set")});
    // Reads without setting the query again, since a call to setQuery could refresh the result and
    // hide a stale one.
    const auto titles = [&] {
        QStringList shown;
        for (const Recording& each : model->filteredRecordings()) shown << each.title;
        return shown;
    };
    // This first read gives the model an empty result to keep, which the rename then has to
    // replace.
    EXPECT_TRUE(found("groove").isEmpty());
    // The index refers to the full list, so the clip can be renamed while the query hides it.
    model->renameRecording(model->recordings()[1].id, "Late groove");
    EXPECT_EQ(titles(), QStringList{"Late groove"});
    model->renameRecording(model->recordings()[1].id, "Late set");
    EXPECT_TRUE(titles().isEmpty());
}

TEST_F(Selection, TitleWords) {
    // Words are lower-cased and split at spaces, commas, hyphens and brackets, so "take-2" gives
    // "take" and "2". The sharp signs stay part of their word, which keeps "(C#m)" whole as "c#m".
    EXPECT_EQ(AppModel::titleWords("F♯ groove, take-2 (C#m)"),
              (QSet<QString>{"f♯", "groove", "take", "2", "c#m"}));
}

TEST_F(Selection, MovingTheSelection) {
    model = makeModel({clip("One"), clip("Two"), clip("Three")});
    const auto ids = [&](int i) { return model->recordings()[static_cast<std::size_t>(i)].id; };
    // The move starts from the first clip, so one step gives index 1. Adding 5 would give 6 and is
    // held at 2, and 2 - 9 is held at 0.
    model->moveSelection(1);
    EXPECT_EQ(model->selectedID(), ids(1));
    model->moveSelection(5);
    EXPECT_EQ(model->selectedID(), ids(2));  // past the end stays on the last
    EXPECT_EQ(model->scrollTarget(), ids(2));
    model->moveSelection(-9);
    EXPECT_EQ(model->selectedID(), ids(0));

    model->setQuery("two");
    model->setSelectedID(ids(2));  // filtered out
    // The selected clip has no place among the filtered ones to step from, so the move lands on a
    // clip that is shown, here the single match.
    model->moveSelection(-1);
    EXPECT_EQ(model->selectedID(), ids(1));
}

TEST_F(Selection, SelectingEndsRenamesAndStopsPlayback) {
    model = makeModel({clip("One"), clip("Two")});
    const QUuid first = model->recordings()[0].id;
    const QUuid second = model->recordings()[1].id;
    // Starts from a playing state, so that the first select can be seen to leave it alone and the
    // second to stop it.
    model->playback().apply({true, 1.0, std::nullopt, std::nullopt});
    model->beginRename(first);
    model->setDraftTitle("Uno");
    // Ending the rename this way commits the draft: the title becomes "Uno" instead of going back
    // to "One".
    model->select(first);  // the selected clip again: only the rename ends
    EXPECT_EQ(model->recordings()[0].title, QStringLiteral("Uno"));
    EXPECT_TRUE(model->playback().state().isPlaying);

    // The zoom and the popup are given values first, so that finding them empty after the select
    // shows that it cleared them.
    model->edits().setZoomWindow(std::pair{0.1, 0.2});
    model->popups().setPopup(Popup::Clip);
    model->select(second);
    EXPECT_EQ(model->selectedID(), second);
    EXPECT_FALSE(model->playback().state().isPlaying);
    EXPECT_EQ(model->playhead()->position(), 0);
    EXPECT_EQ(model->edits().zoomWindow(), std::nullopt);
    EXPECT_EQ(model->popups().popup(), std::nullopt);
}

TEST_F(Selection, NothingChangesDuringATake) {
    model = makeModel({clip("One"), clip("Two")});
    const QUuid first = model->recordings()[0].id;
    // A default Take set as the current one is enough to block selecting and renaming; no
    // recording has to run.
    model->take().setCurrent(AppModel::Take{});
    model->select(model->recordings()[1].id);
    model->moveSelection(1);
    model->beginRename(first);
    EXPECT_EQ(model->selectedID(), first);
    EXPECT_TRUE(model->editing().isNone());
    // Cleared first, so that the target found below can only come from selectFirstClip().
    model->setScrollTarget(std::nullopt);
    model->selectFirstClip();
    EXPECT_EQ(model->scrollTarget(), first);  // still scrolls
}

TEST_F(Selection, SelectedRecordingFallsBackToTheNewest) {
    model = makeModel({clip("One"), clip("Two"), clip("Three")});
    model->setSelectedID(std::nullopt);
    EXPECT_EQ(model->selectedRecording()->title, QStringLiteral("One"));
    // A fresh id belongs to no clip, and is treated like no selection at all.
    model->setSelectedID(QUuid::createUuid());
    EXPECT_EQ(model->selectedRecording()->title, QStringLiteral("One"));
    model = makeModel({});
    EXPECT_FALSE(model->selectedRecording());
}

// The selected clip's views are told when that clip changes, whether chosen or fallen back to, and
// not when another clip changes.
TEST_F(Selection, OnlyAChangeOfTheSelectedClipTellsItsViews) {
    struct Case {
        const char* name;
        std::optional<int> selected;  // index chosen, or none (the newest is shown)
        int renamed;
        bool told;
    };
    const Case cases[] = {
        {"the chosen clip", 1, 1, true},
        {"another clip", 1, 2, false},
        {"the newest, shown for no choice", std::nullopt, 0, true},
        {"another, with no choice", std::nullopt, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps the titles and the selection of one case out of the
        // next.
        model = makeModel({clip("One"), clip("Two"), clip("Three")});
        model->setSelectedID(c.selected ? std::optional(model->recordings()[*c.selected].id) : std::nullopt);
        // Attached after the selection is set, so that signals from choosing the clip are not
        // counted as signals from renaming it.
        QSignalSpy told(model.get(), &AppModel::selectedRecordingChanged);
        model->renameRecording(model->recordings()[c.renamed].id, QStringLiteral("Renamed"));
        // Shows that the rename took effect, so a missing signal cannot be explained by nothing
        // having changed.
        EXPECT_EQ(model->recordings()[c.renamed].title, QStringLiteral("Renamed"));
        EXPECT_EQ(!told.isEmpty(), c.told);
    }
}

TEST_F(Selection, FindAndToggleList) {
    model = makeModel({clip("One")});
    model->find();
    // The request is a number that goes up with each find, from 1 here to 2 below.
    EXPECT_EQ(model->searchFocusRequest(), 1);

    model->setListHidden(true);
    model->find();
    EXPECT_FALSE(model->listHidden());
    EXPECT_EQ(model->searchFocusRequest(), 1);  // in a later turn, once the list shows
    ASSERT_TRUE(settleUntil([&] { return model->searchFocusRequest() == 2; }));

    // Removes what the calls above may have stored, so the check below shows that toggling an
    // automatically hidden list makes it peek and stores nothing.
    defaults->remove("listHidden");
    model->setListAutoHidden(true);
    model->toggleList();
    EXPECT_TRUE(model->listPeeking());
    EXPECT_FALSE(defaults->contains("listHidden"));

    auto empty = makeModel({});
    empty->setListHidden(true);
    // With no clips there is nothing to search, so the hidden list stays hidden.
    empty->find();
    EXPECT_TRUE(empty->listHidden());
}

TEST_F(Selection, LoopToggleAnnounces) {
    model = makeModel({clip("One")});
    QStringList said;
    QObject::connect(model.get(), &AppModel::announcement, [&](const QString& text) { said << text; });
    model->playback().toggleLoop();
    model->playback().toggleLoop();
    EXPECT_EQ(said, (QStringList{"Loop on", "Loop off"}));
    // Two toggles cancel out and leave no clip behind in the looped set.
    EXPECT_TRUE(model->loopedClips().isEmpty());
}

}  // namespace
}  // namespace kiv::test
