// The popups' items and their keyboard, the clip menu and the row menu.
#include "support/model_fixture.h"

namespace kiv::test {
namespace {

using Popup = AppModel::Popup;

class Popups : public ModelTest {
protected:
    // A clip with chords at 120 BPM, so every export item can run.
    Recording chordClip() {
        // The single chord is what brings the export popup's MIDI items into reach; a clip
        // straight from clipWithFiles has them skipped, as KeyboardOrders shows.
        Recording clip = clipWithFiles(QStringLiteral("Chords"));
        clip.bpm = 120;
        clip.tempo = 120.0;
        clip.firstBeat = 0.0;
        clip.chords = {{QStringLiteral("C major"), 0.0, 4.0, std::nullopt}};
        return clip;
    }
    // Each id fills both text fields, so a test names an app with one string and later expects
    // that same string twice in SourceChoice::app.
    static std::vector<SourceApp> apps(std::initializer_list<const char*> ids) {
        std::vector<SourceApp> list;
        for (const char* id : ids) list.push_back({QString::fromLatin1(id), QString::fromLatin1(id), true});
        return list;
    }
    // Records the highlight after every single step, with -1 standing for no highlight. The result
    // has one entry per step, so an expected list can be read side by side with the steps.
    static std::vector<int> presses(AppModel& model, std::initializer_list<int> steps) {
        std::vector<int> seen;
        for (const int step : steps) {
            model.popups().moveHighlight(step);
            seen.push_back(model.popups().popupHighlight().value_or(-1));
        }
        return seen;
    }
};

TEST_F(Popups, ItemCounts) {
    auto model = makeModel({clipWithFiles(QStringLiteral("One"))});
    // With no popup open there are no items, even though a clip is present.
    EXPECT_EQ(model->popups().popupItemCount(), 0);
    model->inputs().setSourceApps(apps({"org.one", "org.two"}));
    model->inputs().setMicDevices({MicDevice{QStringLiteral("mic"), QStringLiteral("Mic"), true, false}});
    struct Case {
        Popup popup;
        int count;
    };
    // The source count follows the lists set above: mac sound, all sources, two apps, the
    // microphone switch and one device make 6. The clip menu has 1 item because this clip is
    // neither trimmed nor has a full take, which leaves loop alone.
    for (const Case& c : {Case{Popup::Source, 6}, Case{Popup::Share, 9}, Case{Popup::Export, 8}, Case{Popup::Clip, 1},
                          Case{Popup::Row, 5}}) {
        SCOPED_TRACE(static_cast<int>(c.popup));
        model->popups().setPopup(c.popup);
        EXPECT_EQ(model->popups().popupItemCount(), c.count);
    }
}

TEST_F(Popups, KeyboardOrders) {
    struct Case {
        const char* name;
        Popup popup;
        bool chords;
        bool recording;
        std::initializer_list<int> steps;
        std::vector<int> highlights;
    };
    // Highlights are indexes into the open popup's items. Share has 9, so the tenth step down goes
    // from 8 back to 0. In the export popup, items that can't run are stepped over in both
    // directions: without chords 2 and 3 are passed, so down goes from 1 to 4 and up from 4 to 1.
    // During a take 0 to 3 are all passed, so the first step down lands on 4 and the next step up
    // wraps to 7.
    const Case cases[] = {
        {"down from nothing starts at the top and wraps", Popup::Share, true, false, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 0}},
        {"up from nothing starts at the bottom and wraps", Popup::Row, true, false, {-1, -1, -1, -1, -1, -1},
         {4, 3, 2, 1, 0, 4}},
        {"export without chords skips both MIDI items", Popup::Export, false, false, {1, 1, 1, -1, -1},
         {0, 1, 4, 1, 0}},
        {"export with chords takes every item", Popup::Export, true, false, {1, 1, 1, 1}, {0, 1, 2, 3}},
        {"export while nothing can run lands on a format row", Popup::Export, true, true, {1, -1, -1}, {4, 7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel({c.chords ? chordClip() : clipWithFiles(QStringLiteral("Plain"))});
        model->popups().setPopup(c.popup);
        // The take begins with the popup already open, so what can run has to be judged at each
        // step and not only when the popup opens.
        if (c.recording) model->take().setCurrent(AppModel::Take{});
        EXPECT_EQ(presses(*model, c.steps), c.highlights);
    }
}

TEST_F(Popups, ArrowsWithoutAPopupChangeNothing) {
    auto model = makeModel({clipWithFiles(QStringLiteral("One"))});
    // There is no item to land on here, so the highlight has to stay empty and not become 0, and
    // Return must find nothing to run.
    model->popups().moveHighlight(1);
    model->popups().activateHighlighted();
    EXPECT_FALSE(model->popups().popupHighlight());
    EXPECT_FALSE(model->popups().popup());
}

TEST_F(Popups, ToggleOpensClosesAndReplaces) {
    auto empty = makeModel({});
    empty->popups().togglePopup(Popup::Share);
    EXPECT_FALSE(empty->popups().popup());  // no clip to share

    auto model = makeModel({clipWithFiles(QStringLiteral("One"))});
    model->popups().togglePopup(Popup::Share);
    EXPECT_EQ(model->popups().popup(), Popup::Share);
    model->popups().togglePopup(Popup::Share);
    EXPECT_FALSE(model->popups().popup());

    model->popups().togglePopup(Popup::Source);
    // Leaves a highlight behind in the source popup. It must not carry over to the export popup,
    // where the same index means another item.
    model->popups().moveHighlight(1);
    model->popups().togglePopup(Popup::Export);
    EXPECT_EQ(model->popups().popup(), Popup::Export);
    EXPECT_FALSE(model->popups().popupHighlight());

    // While a take is running the toggle is ignored in both directions: the export popup that is
    // already open is not closed either.
    model->take().setCurrent(AppModel::Take{});
    model->popups().togglePopup(Popup::Export);
    EXPECT_EQ(model->popups().popup(), Popup::Export);  // nothing while recording
}

TEST_F(Popups, ClipMenuItems) {
    struct Case {
        const char* name;
        // The duration is in seconds; the other three are fractions of it, from 0 to 1.
        double duration, silenceStart, inF, outF;
        bool fullTake;
        std::vector<ClipMenuItem> items;
    };
    // Crop's text is each handle's time less the silence at the start. With 180 s and 2 s of
    // silence, 0.1 gives 18 - 2 = 16 s and 0.5 gives 90 - 2 = 88 s, hence 0:16 to 1:28. With 10 s
    // and 3 s of silence, the in handle at 1 s comes out as -2 s. Handles within 0.0004 of the
    // ends still count as untrimmed, so crop and new clip stay away. The text uses a true minus
    // sign and an en dash, not hyphens.
    const Case cases[] = {
        {"whole clip: loop alone", 10, 0, 0.0004, 0.9996, false, {{ClipMenuItem::Kind::loop, {}}}},
        {"whole clip with its full take", 10, 0, 0, 1, true,
         {{ClipMenuItem::Kind::loop, {}}, {ClipMenuItem::Kind::restore, {}}}},
        {"trimmed: crop with the kept range, counted from the sound", 180, 2.0 / 180, 0.1, 0.5, false,
         {{ClipMenuItem::Kind::loop, {}}, {ClipMenuItem::Kind::crop, QStringLiteral("0:16–1:28")},
          {ClipMenuItem::Kind::newClip, {}}}},
        {"in handle inside the silence", 10, 0.3, 0.1, 0.5, false,
         {{ClipMenuItem::Kind::loop, {}}, {ClipMenuItem::Kind::crop, QStringLiteral("−0:02–0:02")},
          {ClipMenuItem::Kind::newClip, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording clip = clipWithFiles(QStringLiteral("Menu"));
        clip.duration = c.duration;
        clip.silenceStart = c.silenceStart;
        clip.inF = c.inF;
        clip.outF = c.outF;
        // An empty FullTake is enough: restore depends on its presence, not on its contents.
        if (c.fullTake) clip.fullTake = FullTake{};
        auto model = makeModel({clip});
        EXPECT_EQ(model->popups().clipMenuItems(), c.items);
    }
    EXPECT_TRUE(makeModel({})->popups().clipMenuItems().empty());
}

TEST_F(Popups, ReturnRunsTheClipMenusItems) {
    Recording clip = clipWithFiles(QStringLiteral("Menu"));
    // Trims the clip so that the menu holds crop at index 1; an untrimmed clip would offer loop
    // alone.
    clip.inF = 0.2;
    auto model = makeModel({clip});
    model->popups().openClipMenu(QPointF(120, 300));
    EXPECT_EQ(model->popups().popup(), Popup::Clip);
    EXPECT_EQ(model->popups().clipMenuPoint(), QPointF(120, 300));

    model->popups().moveHighlight(1);  // loop
    model->popups().activateHighlighted();
    EXPECT_TRUE(model->loopedClips().contains(clip.id));
    EXPECT_EQ(model->popups().popup(), Popup::Clip);  // stays open

    // The highlight stayed on loop when Return ran it, so one more step reaches crop.
    model->popups().moveHighlight(1);  // crop
    model->popups().activateHighlighted();
    EXPECT_FALSE(model->popups().popup());
    // Cropping keeps the uncut take with the clip, which is what the restore item needs later.
    EXPECT_TRUE(model->selectedRecordingPointer()->hasFullTake());
}

TEST_F(Popups, ReturnInTheSourceAndSharePopups) {
    auto model = makeModel({clipWithFiles(QStringLiteral("One"))});
    model->inputs().setSourceApps(apps({"org.one", "org.two"}));
    // Switched off first, so that the check below shows that picking an app turns it back on.
    model->inputs().setMacSoundOn(false);
    model->popups().setPopup(Popup::Source);
    presses(*model, {1, 1, 1, 1});  // mac sound, all, org.one, org.two
    model->popups().activateHighlighted();
    EXPECT_EQ(model->inputs().source(), SourceChoice::app(QStringLiteral("org.two"), QStringLiteral("org.two")));
    EXPECT_TRUE(model->inputs().macSoundOn());
    EXPECT_FALSE(model->popups().popup());

    model->popups().setPopup(Popup::Share);
    // Up from nothing lands on the last item, 8, and then on 7. Choosing a format leaves the share
    // popup open, whereas choosing a source closes its popup.
    presses(*model, {-1, -1});  // m4a, aiff
    model->popups().activateHighlighted();
    EXPECT_EQ(model->exportFormat(), ExportFormat::aiff);
    EXPECT_EQ(model->popups().popup(), Popup::Share);
}

// The source list refreshes every second while its popup is open; the highlight stays on its source.
TEST_F(Popups, SourceHighlightFollowsItsSourceWhenTheListChanges) {
    auto model = makeModel({clipWithFiles(QStringLiteral("One"))});
    model->inputs().setSourceApps(apps({"org.a", "org.b", "org.c"}));
    model->inputs().setMicDevices({MicDevice{QStringLiteral("m1"), QStringLiteral("M1"), true, false}});
    model->popups().setPopup(Popup::Source);
    // Apps start at index 2, after mac sound and all sources, so four steps down end on org.b at
    // 3.
    presses(*model, {1, 1, 1, 1});
    EXPECT_EQ(model->popups().popupHighlight(), 3);  // org.b

    // An app put in ahead of org.b pushes it from 3 to 4; an index kept as it was would now point
    // at org.a.
    model->inputs().setSourceApps(apps({"org.new", "org.a", "org.b", "org.c"}));
    EXPECT_EQ(model->popups().popupHighlight(), 4);
    model->inputs().setSourceApps(apps({"org.b"}));
    EXPECT_EQ(model->popups().popupHighlight(), 2);

    presses(*model, {1, 1});  // the microphone switch, then device m1
    EXPECT_EQ(model->popups().popupHighlight(), 4);
    // The second app moves the microphone switch to 4 and the device to 5, so the highlight
    // follows devices as well as apps.
    model->inputs().setSourceApps(apps({"org.b", "org.c"}));
    EXPECT_EQ(model->popups().popupHighlight(), 5);  // still m1
    // When the highlighted item itself disappears, the highlight is cleared and not handed to a
    // neighbour, which Return would then run by mistake.
    model->inputs().setMicDevices({});
    EXPECT_FALSE(model->popups().popupHighlight());  // m1 is gone: Return runs nothing
}

TEST_F(Popups, RowMenu) {
    const Recording first = clipWithFiles(QStringLiteral("First"));
    const Recording second = clipWithFiles(QStringLiteral("Second"));
    auto model = makeModel({first, second});
    // Opening the menu also selects its clip. The point is read back through clipMenuPoint, which
    // the row menu shares with the clip menu.
    model->popups().openRowMenu(second.id, QPointF(40, 200));
    EXPECT_EQ(model->selectedID(), second.id);
    EXPECT_EQ(model->popups().popup(), Popup::Row);
    EXPECT_EQ(model->popups().clipMenuPoint(), QPointF(40, 200));

    model->popups().performRowMenuItem(RowMenuItem::exportClip, second.id);
    EXPECT_EQ(model->popups().popup(), Popup::Export);

    // Moves the selection away from the clip the menu belongs to, so that deleting by selection
    // would remove the wrong one and be noticed.
    model->setSelectedID(first.id);
    model->popups().performRowMenuItem(RowMenuItem::deleteClip, second.id);  // the menu's clip, not the selected one
    ASSERT_EQ(model->recordings().size(), 1);
    EXPECT_EQ(model->recordings().front().id, first.id);

    // The id passed in may have gone from the list by the time the item runs; then no edit may
    // begin.
    model->popups().performRowMenuItem(RowMenuItem::rename, second.id);  // removed meanwhile
    EXPECT_TRUE(model->editing().isNone());
    model->popups().openRowMenu(first.id, QPointF(1, 1));
    model->popups().moveHighlight(1);  // rename
    model->popups().activateHighlighted();
    EXPECT_EQ(model->editing(), AppModel::Editing::ofRow(first.id));

    model->take().setCurrent(AppModel::Take{});
    // Closed beforehand, so that the empty popup checked below can only mean that the row menu
    // refused to open during the take.
    model->popups().closePopup();
    model->popups().openRowMenu(first.id, QPointF(2, 2));
    EXPECT_FALSE(model->popups().popup());
}

}  // namespace
}  // namespace kiv::test
