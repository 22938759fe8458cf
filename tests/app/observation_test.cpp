/*
 * Checks when a change in the model reaches its listeners. Plain assignments signal only when the
 * value differs, changes in place signal regardless, and some setters also store or schedule work
 * even when they signal nothing. Signals are counted on the model and on its edits, playback and
 * take objects. The later tests feed reports, levels and zoom steps by hand and check the derived
 * positions, with time moved by the test's clock or passed in as an argument.
 */
#include "support/model_fixture.h"

#include <cmath>
#include <limits>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

class Observation : public ModelTest {};

// Whole-value assignments: an equal value notifies nobody, a different one (NaN included) once.
TEST_F(Observation, WholeValuesNotifyOnlyOnRealChange) {
    Recording clip = clipWithFiles("One");
    auto model = makeModel({clip});
    // NaN compares unequal to itself, so assigning the same NaN window twice counts as a change
    // both times.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void()> assign;
        int expected;
    };
    SignalCount zoom(&model->edits(), &ClipEdits::zoomWindowChanged);
    SignalCount state(&model->playback(), &Playback::stateChanged);
    SignalCount selected(model.get(), &AppModel::selectedIDChanged);
    SignalCount drafts(model.get(), &AppModel::draftTitleChanged);
    SignalCount dragStart(&model->edits(), &ClipEdits::dragStartRecordingChanged);
    // The cases run in this order on one model, and each starts from what the one before left: a
    // "same" case expects 0 only because the earlier value still stands.
    const Case cases[] = {
        {"zoom window set", [&] { model->edits().setZoomWindow(std::pair{0.2, 0.4}); }, 1},
        {"same zoom window", [&] { model->edits().setZoomWindow(std::pair{0.2, 0.4}); }, 0},
        {"NaN zoom window", [&] { model->edits().setZoomWindow(std::pair{nan, 0.4}); }, 1},
        {"NaN zoom window again", [&] { model->edits().setZoomWindow(std::pair{nan, 0.4}); }, 1},
        {"same playback state", [&] { model->playback().setState({}); }, 0},
        {"playing", [&] { model->playback().setState({true, std::nullopt, std::nullopt, true}); }, 1},
        {"same selection", [&] { model->setSelectedID(clip.id); }, 0},
        {"no selection", [&] { model->setSelectedID(std::nullopt); }, 1},
        {"same draft", [&] { model->setDraftTitle(QString()); }, 0},
        {"equal record", [&] { model->edits().setDragStartRecording(clip); }, 1},
        {"equal record again", [&] { model->edits().setDragStartRecording(clip); }, 0},
    };
    int before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.assign();
        // The sum covers all five signals, so a case also fails when its assignment sets off a
        // signal of another property. Only the growth since the previous case is compared.
        const int total = zoom.count() + state.count() + selected.count() + drafts.count() + dragStart.count();
        EXPECT_EQ(total - before, c.expected);
        before = total;
    }
}

// Changes in place always notify, whether or not the value ends up different.
TEST_F(Observation, InPlaceChangesAlwaysNotify) {
    Recording clip = clipWithFiles("One");
    auto model = makeModel({clip});
    SignalCount clips(model.get(), &AppModel::recordingsChanged);
    // The edit does nothing, yet one signal is due: the list is not compared before and after.
    model->updateRecording(clip.id, [](Recording&) {});
    EXPECT_EQ(clips.count(), 1);
    model->commitRecording(clip);
    EXPECT_EQ(clips.count(), 2);

    SignalCount counter(model.get(), &AppModel::searchFocusRequestChanged);
    model->requestSearchFocus();
    model->requestSearchFocus();
    EXPECT_EQ(counter.count(), 2);
    // The request is a number that goes up with each call, so two requests in a row remain two
    // distinct changes.
    EXPECT_EQ(model->searchFocusRequest(), 2);

    SignalCount take(&model->take(), &TakeSession::currentChanged);
    model->take().updateCurrent([](AppModel::Take&) {});
    EXPECT_EQ(take.count(), 0);  // no take, nothing to change
    model->take().setCurrent(AppModel::Take{});
    model->take().updateCurrent([](AppModel::Take& t) { t.accumulated = 0; });
    // One signal comes from setting the take and one from updating it; the update made before
    // there was a take added none.
    EXPECT_EQ(take.count(), 2);
}

// Store effects run on every assignment, also of an equal value.
TEST_F(Observation, StoreEffectsRunOnEqualValues) {
    auto model = makeModel({clipWithFiles("One")});
    SignalCount clips(model.get(), &AppModel::recordingsChanged);
    SignalCount format(model.get(), &AppModel::exportFormatChanged);

    // With the stored entry gone, finding "wav" below proves that the setter wrote it, although
    // the model already had that format and sent no signal.
    defaults->remove("exportFormat");
    model->setExportFormat(ExportFormat::wav);
    EXPECT_EQ(format.count(), 0);
    EXPECT_EQ(defaults->string("exportFormat"), QStringLiteral("wav"));
    model->setExportFormat(ExportFormat::mp3);
    EXPECT_EQ(format.count(), 1);
    EXPECT_EQ(defaults->string("exportFormat"), QStringLiteral("mp3"));

    model->setRecordings(model->recordings());
    EXPECT_EQ(clips.count(), 0);
    // The equal list sent no signal, but the assignment still started the wait for a save.
    EXPECT_TRUE(model->saveLibraryTask.has_value());

    model->popups().setPopup(Popup::Share);
    model->setQuery(QString());
    EXPECT_EQ(model->popups().popup(), Popup::Share);  // same text leaves the popup open
    model->setQuery("bass");
    EXPECT_EQ(model->popups().popup(), std::nullopt);
}

// Feeds reports straight into the model, without a player. The chord under the playhead is looked
// up in file time, so the start of the kept region is added to the reported position first.
TEST_F(Observation, PlaybackReports) {
    Recording clip = clipWithFiles("Looped");
    clip.inF = 0.1;
    clip.chords = {{"C", 0, 2, std::nullopt}, {"G", 2, 4, std::nullopt}};
    auto model = makeModel({clip});
    model->playback().apply(PlaybackReport::idle());
    EXPECT_FALSE(model->playback().state().isActive);
    EXPECT_EQ(model->playback().playheadChord(), std::nullopt);

    // Position 1.5 s into the kept region is 2.5 s into the file: the second chord.
    model->playback().apply({true, 1.5, std::nullopt, std::nullopt});
    EXPECT_TRUE(model->playback().state().isActive);
    EXPECT_EQ(model->playback().playheadChord(), 1);

    // While the clip loops, a report that lies behind the last one counts as a pass, but only
    // beyond a small tolerance: from 1.5 to 1.46 is taken as jitter, from 1.46 to 1.40 as a wrap.
    model->setLoopedClips({clip.id});
    model->playback().apply({true, 1.46, std::nullopt, std::nullopt});
    EXPECT_EQ(model->playback().loopPasses(), 0);  // back by 0.04 s
    model->playback().apply({true, 1.40, std::nullopt, std::nullopt});
    EXPECT_EQ(model->playback().loopPasses(), 1);  // back by 0.06 s

    const auto stamped = model->playhead()->updatedAt;
    advance(10ms);
    model->playback().apply({true, 1.40, std::nullopt, std::nullopt});
    // An identical report leaves the time stamp alone, even though the clock has moved on 10 ms
    // since.
    EXPECT_EQ(model->playhead()->updatedAt, stamped);
}

TEST_F(Observation, DisplayedPlayheadJumpsWhenFarOff) {
    auto model = makeModel({clipWithFiles("One")});
    model->playback().apply({false, 2.0, std::nullopt, std::nullopt});
    // A playhead that is not playing is shown exactly where it was reported, with no smoothing.
    EXPECT_EQ(model->playback().displayedPosition(clock.now()), 2.0);

    model->playback().apply({true, 3.0, std::nullopt, std::nullopt});
    // Last drawn at 2.0 with nothing elapsed: the target is a whole second away, so it jumps.
    model->playhead()->lastFrameDate = clock.now();
    // With no time elapsed a smooth step could not move at all, so reaching 3.0 shows the jump.
    EXPECT_DOUBLE_EQ(model->playback().displayedPosition(clock.now()), 3.0);
    // Near the target it moves smoothly: half the elapsed time at least.
    advance(20ms);
    const double next = model->playback().displayedPosition(clock.now());
    // After 20 ms the target is about 3.02. Moving by at least half the elapsed time gives 3.01 or
    // more, and the upper bound catches a jump well past the target.
    EXPECT_GT(next, 3.0);
    EXPECT_LT(next, 3.03);
}

TEST_F(Observation, LiveLevelsAdvance) {
    auto model = makeModel({});
    LiveLevels& levels = *model->liveLevels();
    levels.setValues(QList<double>(10, 0.5));
    auto now = clock.now();
    // Setting the last frame by hand makes the first call see exactly 100 ms of elapsed time.
    levels.lastFrame = now;
    now += 100ms;
    const auto first = levels.advance(now, 12);
    EXPECT_GT(levels.shown, 0);
    const double shown = levels.shown;
    EXPECT_EQ(levels.advance(now + 2ms, 12), first);  // within 3 ms: nothing moves
    EXPECT_EQ(levels.shown, shown);

    levels.setValues(QList<double>(100, 0.5));  // far behind: jumps to the newest
    levels.advance(now + 50ms, 12);
    // The shown position counts in values, so being level with the newest of 100 values reads as
    // 100.
    EXPECT_EQ(levels.shown, 100);
}

TEST_F(Observation, ZoomAroundThePlayheadOrTheCentre) {
    Recording clip = clipWithFiles("Zoom");
    clip.duration = 100;
    auto model = makeModel({clip});
    model->setAutoTrim(false);
    // Zooming by 2 halves the visible width, here from the whole clip, 1, to 0.5. The playhead
    // keeps its place in the window, so at 0 the window can only shrink from the right.
    model->edits().zoom(2);
    ASSERT_TRUE(model->edits().zoomWindow());
    EXPECT_DOUBLE_EQ(model->edits().zoomWindow()->first, 0);  // anchored at the playhead at 0
    EXPECT_DOUBLE_EQ(model->edits().zoomWindow()->second, 0.5);

    model->edits().setZoomWindow(std::pair{0.5, 1.0});  // the playhead at 0 lies outside: zoom about the centre
    model->edits().zoom(2);
    // The width goes from 0.5 to 0.25 around the centre 0.75, which gives 0.75 − 0.125 and 0.75 +
    // 0.125.
    EXPECT_DOUBLE_EQ(model->edits().zoomWindow()->first, 0.625);
    EXPECT_DOUBLE_EQ(model->edits().zoomWindow()->second, 0.875);
    model->edits().zoom(0.25);
    // A factor of 0.25 widens 0.25 to 1, the whole clip, and that is kept as no window rather than
    // as 0 to 1.
    EXPECT_EQ(model->edits().zoomWindow(), std::nullopt);
}

}  // namespace
}  // namespace kiv::test
