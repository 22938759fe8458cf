// The waveform view wired to the real model as the player pane wires it (the model handed in, so
// that each test has its own): pointer and key events on
// the view move the clip's handles and playhead through the model's own trim and seek operations.
#include "support/model_fixture.h"
#include "views/geometry/waveform_layout.h"
#include "views/windows/views_engine.h"

#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace kiv::test {
namespace {

const QByteArray pane = R"(
import QtQuick
import Kiv.Views
Item {
    id: pane
    property QtObject model: null
    width: 720; height: 420
    WaveformView {
        id: wave
        objectName: "wave"
        x: 30; y: 60
        clip: pane.model.selectedRecording
        autoTrim: pane.model.autoTrim
        zoomWindow: pane.model.edits.zoomWindow
        selectingSpan: pane.model.edits.selectingSpan
        highlightedBeat: pane.model.edits.highlightedBeat
        playhead: pane.model.playhead
        onSeek: fraction => pane.model.playback.seek(fraction)
        onDrag: (handle, fraction, freely) =>
            pane.model.edits.dragHandle(handle, freely, wave.layout.axisForModel, fraction)
        onDragEnded: pane.model.edits.endDrag()
        onSelect: (from, to, freely) => pane.model.edits.dragSpan(freely, wave.layout.axisForModel, from, to)
        onStep: (handle, forward, freely) =>
            pane.model.edits.stepHandle(handle, forward, freely, wave.layout.axisForModel)
    }
}
)";

// A 10 s clip at 120 BPM from 0 s on the 133-bar strip: ticks every 0.05 of the clip, 33.25 points.
class WaveformWithModel : public ModelTest {
protected:
    void SetUp() override {
        Recording clip = clipWithFiles(QStringLiteral("Beats"));
        clip.bpm = 120;
        clip.tempo = 120.0;
        clip.firstBeat = 0.0;
        model = makeModel({clip});
        model->select(clip.id);
        ViewsEngine::prepare(*view.engine());
        view.resize(720, 420);
        view.show();
        QQmlComponent component(view.engine());
        component.setData(pane, QUrl("file:///kiv-test/Pane.qml"));
        root.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"model", QVariant::fromValue<QObject*>(model.get())}})));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(view.contentItem());
        wave = root->findChild<QQuickItem*>("wave");
        ASSERT_NE(wave, nullptr);
        QCoreApplication::processEvents();
    }
    void TearDown() override { root.reset(); }

    const Recording& clip() const { return *model->selectedRecordingPointer(); }
    // Strip coordinates to the window's.
    static QPointF at(double x, double y = 100) { return QPointF(30 + x, 60 + y); }
    double fractionAt(double x) const { return wave->property("layout").value<WaveformLayout*>()->fractionAt(x); }
    void send(QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, point, view.mapToGlobal(point), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
        QCoreApplication::processEvents();
    }
    void drag(double from, double to) {
        send(QEvent::MouseButtonPress, at(from), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, at((from + to) / 2), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, at(to), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at(to), Qt::LeftButton, Qt::NoButton);
    }
    void holdControl(bool held) {
        if (held) QTest::keyPress(&view, Qt::Key_Control, Qt::ControlModifier);
        else QTest::keyRelease(&view, Qt::Key_Control, Qt::NoModifier);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<AppModel> model;
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* wave = nullptr;
};

TEST_F(WaveformWithModel, ClickSeeksWithinTheKeptRegion) {
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at(330).toPoint());
    QCoreApplication::processEvents();
    EXPECT_NEAR(model->playhead()->position(), fractionAt(330) * 10, 1e-9);
}

TEST_F(WaveformWithModel, SpanDragSetsBothHandlesOnTheGrid) {
    drag(400, 100);  // right to left: the start stays before the end
    EXPECT_NEAR(clip().inF, 0.15, 1e-9);
    EXPECT_NEAR(clip().outF, 0.6, 1e-9);
    EXPECT_FALSE(model->edits().selectingSpan());
    ASSERT_TRUE(model->history()->undoActionName());
    EXPECT_EQ(*model->history()->undoActionName(), "Trim");
}

TEST_F(WaveformWithModel, HandleDragSnapsUnlessCtrlIsHeld) {
    send(QEvent::MouseButtonPress, at(0), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, at(205), Qt::NoButton, Qt::LeftButton);  // fraction 0.312: the nearest tick is 0.3
    EXPECT_EQ(model->edits().highlightedBeat(), 6);
    send(QEvent::MouseButtonRelease, at(205), Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(clip().inF, 0.3, 1e-9);
    // The handle now stands on x 197; grabbed there with Ctrl held it follows the pointer exactly.
    EXPECT_EQ(wave->property("layout").value<WaveformLayout*>()->bandStart(), 197);
    holdControl(true);
    drag(197, 215);
    holdControl(false);
    EXPECT_NEAR(clip().inF, fractionAt(215), 1e-9);
}

TEST_F(WaveformWithModel, HandlesNeverCross) {
    drag(0, 640);  // the start handle far past the end handle's minimum distance
    EXPECT_LE(clip().inF, clip().outF - clip().minimumKeptLength() + 1e-9);
    EXPECT_NEAR(clip().outF, 1, 1e-12);
    drag(661, 10);  // the end handle dragged back over the start
    EXPECT_GE(clip().outF, clip().inF + clip().minimumKeptLength() - 1e-9);
}

TEST_F(WaveformWithModel, ArrowKeysStepTheFocusedHandleByBeats) {
    view.requestActivate();
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_TRUE(root->findChild<QQuickItem*>("startHandle")->hasActiveFocus());
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_NEAR(clip().inF, 0.1, 1e-9);
    EXPECT_EQ(model->edits().highlightedBeat(), 2);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_NEAR(clip().inF, 0.05, 1e-9);
}

}  // namespace
}  // namespace kiv::test
