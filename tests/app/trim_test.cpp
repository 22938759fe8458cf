/*
 * Exercises the edits that move a clip's two handles and its zoom window, with positions given as
 * fractions of the clip. A drag is a run of dragHandle() or dragSpan() calls that change the
 * selected clip at once; endDrag() closes it and pushes one undo record if the clip has changed.
 * The drag remembers its last position and whether the handle has left a silence edge, so the
 * order of calls matters. Key steps need no closing call and push their own record. The zoom
 * window is separate from the handles, but dragging near its edge pans it and auto trim can clear
 * it.
 */
#include "support/model_fixture.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;
using Handle = TrimRules::Handle;

// A 10 s clip at 120 BPM from 0 s: a beat is 0.05 of the clip, and so is the minimum kept length.
class Trim : public ModelTest {
protected:
    // Beats start at 0 s, so beat n lies at n * 0.05. Each silence argument is a fraction measured
    // from its own end of the clip: a silenceEnd of 0.2 puts the trailing edge at 0.8.
    Recording beatClip(double silenceStart = 0, double silenceEnd = 0) {
        Recording clip = clipWithFiles(QStringLiteral("Beats"));
        clip.bpm = 120;
        clip.tempo = 120.0;
        clip.firstBeat = 0.0;
        clip.silenceStart = silenceStart;
        clip.silenceEnd = silenceEnd;
        return clip;
    }
    Recording plainClip(double silenceStart = 0, double silenceEnd = 0) {
        Recording clip = clipWithFiles(QStringLiteral("Plain"));
        clip.silenceStart = silenceStart;
        clip.silenceEnd = silenceEnd;
        return clip;
    }
    // Needs a selected clip, because the pointer is dereferenced at once. Every test gets one by
    // passing a clip to makeModel(); those that compare with an earlier state keep a copy.
    static const Recording& selected(const AppModel& model) { return *model.selectedRecordingPointer(); }
    static void pressCtrl(bool down) {
        // The receiver has no tie to the model, so the model must learn of Ctrl from events
        // anywhere in the application.
        QObject receiver;
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                        down ? Qt::ControlModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(&receiver, &event);
    }
};

TEST_F(Trim, DragsSnapToTheGridUnlessCtrlIsHeld) {
    struct Case {
        const char* name;
        Handle handle;
        bool free;
        double x;
        double position;
        std::optional<int> beat;
    };
    // With beats 0.05 apart, 0.53 is 10.6 beats and snaps to beat 11 at 0.55, while 0.31 is 6.2
    // beats and snaps to beat 6 at 0.30. A position of 1.4 is held to the clip's end, which is
    // beat 20.
    const Case cases[] = {
        {"out handle snaps to the nearest beat", Handle::end, false, 0.53, 0.55, 11},
        {"in handle snaps to the nearest beat", Handle::start, false, 0.31, 0.30, 6},
        {"Ctrl moves the out handle freely", Handle::end, true, 0.53, 0.53, std::nullopt},
        {"Ctrl moves the in handle freely", Handle::start, true, 0.31, 0.31, std::nullopt},
        {"past the end stays at the end", Handle::end, false, 1.4, 1.0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel({beatClip()});
        model->edits().dragHandle(c.handle, c.free, std::nullopt, c.x);
        const Recording& clip = selected(*model);
        EXPECT_NEAR(c.handle == Handle::start ? clip.inF : clip.outF, c.position, 1e-9);
        EXPECT_EQ(model->edits().highlightedBeat(), c.beat);
        EXPECT_EQ(model->edits().movingFreely(), c.free);
    }
}

TEST_F(Trim, HandlesNeverCross) {
    // 120 BPM: the in handle stops one beat (0.05) before the out handle; at 30 BPM the limit is 0.08.
    struct Case {
        const char* name;
        double tempo;
        bool free;
    };
    for (const Case& c : {Case{"120 BPM on the grid", 120, false}, Case{"120 BPM free", 120, true},
                          Case{"30 BPM free", 30, true}}) {
        SCOPED_TRACE(c.name);
        Recording clip = beatClip();
        clip.tempo = c.tempo;
        clip.bpm = static_cast<std::int64_t>(c.tempo);
        clip.outF = 0.6;
        auto model = makeModel({clip});
        model->edits().dragHandle(Handle::start, c.free, std::nullopt, 0.99);
        // A beat at 30 BPM is 2 s, or 0.2 of the clip, so the cap of 0.08 applies and the in
        // handle stops at 0.52. At 120 BPM the beat of 0.05 is smaller and the handle stops at
        // 0.55.
        const double gap = std::min(60.0 / c.tempo / 10.0, 0.08);
        EXPECT_NEAR(selected(*model).inF, 0.6 - gap, 1e-6);
        model->edits().endDrag();
        model->edits().dragHandle(Handle::end, c.free, std::nullopt, 0.0);
        EXPECT_NEAR(selected(*model).outF, selected(*model).inF + gap, 1e-6);
        EXPECT_LT(selected(*model).inF, selected(*model).outF);
    }
}

TEST_F(Trim, SilenceEdgeSnapsOnlyOnceTheHandleLeftIt) {
    // No tempo: the only snapping is to the trailing silence edge at 0.8.
    Recording clip = plainClip(0, 0.2);
    clip.outF = 0.8;
    auto model = makeModel({clip});
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.79);
    EXPECT_NEAR(selected(*model).outF, 0.79, 1e-12);  // started on the edge: leaves it freely
    // Moving 0.1 away counts as leaving the edge. There is no endDrag() in between, so the same
    // drag remembers it.
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.7);
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.79);
    EXPECT_NEAR(selected(*model).outF, 0.8, 1e-12);  // back near it: snaps
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.82);
    EXPECT_NEAR(selected(*model).outF, 0.8, 1e-12);
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.84);
    EXPECT_NEAR(selected(*model).outF, 0.84, 1e-12);
}

TEST_F(Trim, GridPointAndSilenceEdgeTieGoesToTheGridPoint) {
    // 8 s at 120 BPM: beats every 1/16 of the clip. The trailing silence edge lies at 0.78125, half a
    // beat after the grid point 0.75; the grid ends at the edge.
    Recording clip = beatClip(0, 0.21875);
    // Sixteen beats make each beat position an exact binary fraction, as the exact comparisons
    // below need.
    clip.duration = 8;
    auto model = makeModel({clip});
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.775);
    EXPECT_EQ(selected(*model).outF, 0.78125);  // the edge is nearer
    // Lies 0.015625 from both, a true tie with no rounding to settle it.
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.765625);
    EXPECT_EQ(selected(*model).outF, 0.75);  // equally near: the grid point
    EXPECT_EQ(model->edits().highlightedBeat(), 12);
}

TEST_F(Trim, OneUndoRecordPerDragAndEndDragTwiceIsHarmless) {
    auto model = makeModel({beatClip()});
    const Recording before = selected(*model);
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.9);
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.7);
    EXPECT_TRUE(model->history()->undoStack().empty());  // nothing while dragging
    // Both moves become one record that runs from the clip before the first move to the clip after
    // the last, which is why a single undo restores it whole.
    model->edits().endDrag();
    model->edits().endDrag();  // focus lost, then the gesture's own end
    ASSERT_EQ(model->history()->undoStack().size(), 1u);
    EXPECT_EQ(model->history()->undoActionName(), QStringLiteral("Trim"));
    EXPECT_FALSE(model->edits().trimDrag());
    EXPECT_FALSE(model->edits().lastDrag());
    EXPECT_FALSE(model->edits().highlightedBeat());

    model->history()->undo();
    EXPECT_EQ(selected(*model), before);

    // A drag that ends where it began leaves no record.
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.5);
    // Passing through 0.5 does not count: the end is compared with the clip as the drag found it,
    // and the undo had put its handle back at 1.0.
    model->edits().dragHandle(Handle::end, false, std::nullopt, 1.0);
    model->edits().endDrag();
    EXPECT_TRUE(model->history()->undoStack().empty());
}

TEST_F(Trim, CtrlDuringADragSwitchesBetweenSnappingAndFreeMovement) {
    auto model = makeModel({beatClip()});
    model->edits().dragHandle(Handle::end, false, std::nullopt, 0.53);
    EXPECT_NEAR(selected(*model).outF, 0.55, 1e-9);
    // No new position is passed. The edit has to apply the last one, 0.53, again under the new
    // rule.
    pressCtrl(true);
    EXPECT_TRUE(model->edits().movingFreely());
    EXPECT_NEAR(selected(*model).outF, 0.53, 1e-9);
    pressCtrl(false);
    EXPECT_FALSE(model->edits().movingFreely());
    EXPECT_NEAR(selected(*model).outF, 0.55, 1e-9);
    model->edits().endDrag();
    pressCtrl(true);  // no drag: nothing moves
    EXPECT_NEAR(selected(*model).outF, 0.55, 1e-9);
    EXPECT_FALSE(model->edits().movingFreely());
}

TEST_F(Trim, SpanDragSetsBothHandlesPastEachOther) {
    Recording clip = beatClip();
    clip.inF = 0.1;
    clip.outF = 0.3;
    auto model = makeModel({clip});
    // The positions come higher first, yet the lower becomes the in handle. 0.72 snaps to 0.70 and
    // 0.41 to 0.40. Both lie beyond the old out handle at 0.3, where an in handle dragged alone
    // would have stopped at 0.25.
    model->edits().dragSpan(false, std::nullopt, 0.72, 0.41);
    EXPECT_TRUE(model->edits().selectingSpan());
    EXPECT_NEAR(selected(*model).inF, 0.40, 1e-9);
    EXPECT_NEAR(selected(*model).outF, 0.70, 1e-9);
    ASSERT_TRUE(model->edits().trimDrag());
    EXPECT_EQ(model->edits().trimDrag()->handle, Handle::end);
    model->edits().endDrag();
    EXPECT_FALSE(model->edits().selectingSpan());
    EXPECT_EQ(model->history()->undoStack().size(), 1u);
}

TEST_F(Trim, KeyStepsMoveToTheNextBeatAndFlashTheMark) {
    auto model = makeModel({beatClip()});
    model->edits().stepHandle(Handle::start, true, false, std::nullopt);
    EXPECT_NEAR(selected(*model).inF, 0.05, 1e-9);
    EXPECT_EQ(model->edits().highlightedBeat(), 1);
    EXPECT_TRUE(model->edits().stepFlash());
    advance(800ms);
    model->edits().stepHandle(Handle::start, true, false, std::nullopt);  // restarts the 0.9 s
    EXPECT_NEAR(selected(*model).inF, 0.10, 1e-9);
    // Now 1.6 s after the first step but 0.8 s after the second, the mark is still lit, so the
    // second step did restart the count.
    advance(800ms);
    EXPECT_TRUE(model->edits().stepFlash());
    advance(100ms);
    EXPECT_FALSE(model->edits().stepFlash());
    EXPECT_FALSE(model->edits().highlightedBeat());
    EXPECT_EQ(model->history()->undoStack().size(), 2u);  // one record per step

    // Goes back from 0.10 without looking for a beat; on the grid it would land on 0.05.
    model->edits().stepHandle(Handle::start, false, true, std::nullopt);  // Ctrl: a hundredth
    EXPECT_NEAR(selected(*model).inF, 0.09, 1e-9);
}

TEST_F(Trim, KeyStepsWithoutGridMoveAHundredth) {
    auto model = makeModel({plainClip()});
    model->edits().stepHandle(Handle::end, false, false, std::nullopt);
    EXPECT_NEAR(selected(*model).outF, 0.99, 1e-12);
    model->edits().stepHandle(Handle::end, true, false, std::nullopt);
    model->edits().stepHandle(Handle::end, true, false, std::nullopt);
    EXPECT_EQ(selected(*model).outF, 1.0);
    EXPECT_FALSE(model->edits().stepFlash());
    EXPECT_EQ(model->history()->undoStack().size(), 2u);  // the step that could not move pushed nothing
}

TEST_F(Trim, DraggingNearTheZoomWindowsEdgePansIt) {
    auto model = makeModel({plainClip()});
    model->edits().setZoomWindow(ClipEdits::ZoomWindow{0.4, 0.6});
    // 0.405 is only 0.005 inside the left edge. This one call shifts the window by 0.008 and keeps
    // its width of 0.2.
    model->edits().dragHandle(Handle::start, false, std::nullopt, 0.405);
    ASSERT_TRUE(model->edits().zoomWindow());
    EXPECT_NEAR(model->edits().zoomWindow()->first, 0.392, 1e-12);
    EXPECT_NEAR(model->edits().zoomWindow()->second, 0.592, 1e-12);
    model->edits().dragHandle(Handle::start, false, std::nullopt, 0.5);  // in the middle: stays
    EXPECT_NEAR(model->edits().zoomWindow()->first, 0.392, 1e-12);
}

TEST_F(Trim, ZoomStopsAtOneBarPerPeakAndStaysInsideTheClip) {
    auto model = makeModel({plainClip()});
    // Ten doublings would shrink the window to 1/1024 of the clip. Peaks come at 200 a second, so
    // the 10 s clip has 2000, and 133 bars of one peak each cover 133 / 2000 = 0.0665.
    for (int i = 0; i < 10; ++i) model->edits().zoomAround(0.0, 133, 2.0);
    ASSERT_TRUE(model->edits().zoomWindow());
    EXPECT_NEAR(model->edits().zoomWindow()->second - model->edits().zoomWindow()->first, 0.0665, 1e-12);
    EXPECT_EQ(model->edits().zoomWindow()->first, 0.0);

    // At the far end, zoomed out around an anchor that lies at the window's edge.
    model->edits().moveZoomWindow(1);
    EXPECT_NEAR(model->edits().zoomWindow()->second, 1.0, 1e-12);
    model->edits().zoomAround(1.0, 133, 0.5);
    EXPECT_NEAR(model->edits().zoomWindow()->second, 1.0, 1e-12);
    EXPECT_NEAR(model->edits().zoomWindow()->second - model->edits().zoomWindow()->first, 0.133, 1e-12);
    // The width would be 13.3, more than the clip, so the window is dropped rather than stored as
    // 0 to 1.
    model->edits().zoomAround(std::nullopt, 133, 0.01);
    EXPECT_FALSE(model->edits().zoomWindow());  // covering the whole clip is no zoom
}

TEST_F(Trim, NavigatorEdgesWidenInsideTheClip) {
    struct Case {
        const char* name;
        std::optional<ClipEdits::ZoomWindow> current;
        double p, q;
        ClipEdits::ZoomWindow expected;
    };
    // 133 bars need a width of 0.0665, so each span of 0.01 must grow. The dragged edge stays put
    // and the other yields: 0.51 - 0.0665 = 0.4435, and 0.69 + 0.0665 = 0.7565. Where that would
    // leave the clip, the whole window slides back, to start at 0.9335 or at 0.
    const Case cases[] = {
        {"upper edge dragged onto the lower: the lower gives way", ClipEdits::ZoomWindow{0.5, 0.7}, 0.5, 0.51,
         {0.4435, 0.51}},
        {"lower edge dragged onto the upper: the upper gives way", ClipEdits::ZoomWindow{0.5, 0.7}, 0.69, 0.7,
         {0.69, 0.7565}},
        {"widened past the clip's end slides back", ClipEdits::ZoomWindow{0.5, 0.7}, 0.98, 0.99, {0.9335, 1.0}},
        {"widened past the clip's start slides back", std::nullopt, 0.01, 0.02, {0.0, 0.0665}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel({plainClip()});
        // The call below is not told which edge was dragged; that shows only against the window
        // set here, whose other edge is unchanged.
        model->edits().setZoomWindow(c.current);
        model->edits().setZoomWindowEdges(133, c.p, c.q);
        ASSERT_TRUE(model->edits().zoomWindow());
        EXPECT_NEAR(model->edits().zoomWindow()->first, c.expected.first, 1e-12);
        EXPECT_NEAR(model->edits().zoomWindow()->second, c.expected.second, 1e-12);
    }
}

TEST_F(Trim, AutoTrimMovesTheHandlesAndPushesOnlyAChange) {
    Recording clip = plainClip(0.1, 0.2);
    clip.inF = 0.1;
    clip.outF = 0.8;
    auto model = makeModel({clip});
    model->edits().setZoomWindow(ClipEdits::ZoomWindow{0.2, 0.4});
    // Off opens the handles to the full clip and drops the zoom window; on puts them at the
    // silence edges, 0.1 and 1 - 0.2 = 0.8.
    model->edits().toggleAutoTrim(false);
    EXPECT_FALSE(model->edits().zoomWindow());
    EXPECT_EQ(selected(*model).inF, 0.0);
    EXPECT_EQ(selected(*model).outF, 1.0);
    EXPECT_EQ(model->history()->undoStack().size(), 1u);
    model->edits().toggleAutoTrim(false);
    EXPECT_EQ(model->history()->undoStack().size(), 1u);
    model->edits().toggleAutoTrim(true);
    EXPECT_NEAR(selected(*model).inF, 0.1, 1e-12);
    EXPECT_NEAR(selected(*model).outF, 0.8, 1e-12);
    EXPECT_EQ(model->history()->undoStack().size(), 2u);
}

TEST_F(Trim, QmlFormsReachTheSameOperations) {
    auto model = makeModel({beatClip()});
    QVariantMap axis{{QStringLiteral("count"), 133}, {QStringLiteral("scale"), 1.0}, {QStringLiteral("origin"), 0.0}};
    const Recording untouched = selected(*model);
    QMetaObject::invokeMethod(&model->edits(), "dragHandle", Q_ARG(kiv::HandleKind::Handle, HandleKind::Handle::None),
                              Q_ARG(bool, false), Q_ARG(QVariant, axis), Q_ARG(double, 0.53));
    QMetaObject::invokeMethod(&model->edits(), "stepHandle", Q_ARG(kiv::HandleKind::Handle, HandleKind::Handle::None),
                              Q_ARG(bool, true), Q_ARG(bool, false), Q_ARG(QVariant, axis));
    EXPECT_EQ(selected(*model), untouched);  // no handle, no move
    QMetaObject::invokeMethod(&model->edits(), "dragHandle", Q_ARG(kiv::HandleKind::Handle, HandleKind::Handle::End),
                              Q_ARG(bool, false), Q_ARG(QVariant, axis), Q_ARG(double, 0.53));
    EXPECT_NEAR(selected(*model).outF, 0.55, 1e-9);
    QMetaObject::invokeMethod(&model->edits(), "endDrag");
    EXPECT_EQ(model->history()->undoStack().size(), 1u);
    // The order differs from the C++ form: the factor comes before the bar count. An empty
    // QVariant stands for no anchor, and halving around the middle gives 0.25 to 0.75.
    QMetaObject::invokeMethod(&model->edits(), "zoomAround", Q_ARG(QVariant, QVariant()), Q_ARG(double, 2.0),
                              Q_ARG(int, 133));
    ASSERT_TRUE(model->edits().zoomWindow());
    EXPECT_NEAR(model->edits().zoomWindow()->first, 0.25, 1e-12);
    QVariantList base;
    QMetaObject::invokeMethod(&model->edits(), "baseWindow", Q_RETURN_ARG(QVariantList, base));
    EXPECT_EQ(base, (QVariantList{0.0, 1.0}));
}

}  // namespace
}  // namespace kiv::test
