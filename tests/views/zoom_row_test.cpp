#include "support/build_paths.h"
#include "view_harness.h"
#include "views/navigator_layout.h"
#include "views/theme.h"
#include "views/waveform_layout.h"
#include "views/zoom_cursor.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace kiv::test {
namespace {

// A zoom row and a navigator under a 10 s clip's waveform layout, with a stand-in for the model's zoom
// operations that records each call and keeps the window as the model would store it.
QByteArray zoomDocument(const QByteArray& zoom) {
    return R"(
import QtQuick
import Kiv.Views
Item {
    width: 720; height: 200
    QtObject {
        id: model
        objectName: "model"
        property var zoomWindow: )" + zoom + R"(
        property var calls: []
        function record(call) { const c = calls.slice(); c.push(call); calls = c }
        function zoomAround(anchor, factor, bars) { record(["zoomAround", anchor, bars, factor]) }
        function panZoomWindow(by) { record(["panZoomWindow", by]) }
        function moveZoomWindow(lower) {
            record(["moveZoomWindow", lower])
            const w = zoomWindow[1] - zoomWindow[0]
            const l = Math.min(Math.max(lower, 0), 1 - w)
            zoomWindow = [l, l + w]
        }
        function setZoomWindowEdges(bars, lower, upper) {
            record(["setZoomWindowEdges", bars, lower, upper])
            zoomWindow = [Math.min(lower, upper), Math.max(lower, upper)]
        }
    }
    WaveformLayout {
        id: layout
        objectName: "layout"
        clip: ({id: "5B0E7F4C-8E43-4A26-9E0B-4E0A9C1F7A11", duration: 10, silenceStart: 0, silenceEnd: 0,
                inF: 0.25, outF: 0.75})
        zoomWindow: model.zoomWindow
    }
    ZoomRow { objectName: "row"; x: 29; y: 20; width: 662; model: model; layout: layout }
    ZoomNavigator { objectName: "navigator"; x: 29; y: 100; width: 662; model: model; layout: layout }
}
)";
}

class ZoomTest : public ::testing::Test {
protected:
    ZoomTest() : harness({720, 200}) {}

    void load(const QByteArray& zoom) {
        harness.load(zoomDocument(zoom));
        model = harness.find<QObject>("model");
        ASSERT_NE(model, nullptr);
    }
    QVariantList calls() const { return model->property("calls").toList(); }
    void clearCalls() { model->setProperty("calls", QVariantList()); }
    // Straight to the window, so that a release adds no move of its own.
    void send(QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, point, harness.view().mapToGlobal(point), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&harness.view(), &event);
        harness.settle();
    }
    void press(QPointF point) { send(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton); }
    void dragTo(QPointF point) { send(QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF point) { send(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton); }

    ViewHarness harness;
    QObject* model = nullptr;
};

QVariantList call(const QVariantList& calls, int i) { return calls.at(i).toList(); }

TEST_F(ZoomTest, RowDragDownZoomsAroundWhereItBegan) {
    load("null");
    const QPointF start(29 + 330, 30);
    press(start);
    dragTo(start + QPointF(0, 50));
    dragTo(start + QPointF(0, 30));
    dragTo(start + QPointF(0, 60));
    release(start + QPointF(0, 60));
    const QVariantList made = calls();
    ASSERT_EQ(made.size(), 3);
    const double anchor = 332.5 / 665;  // where the drag began
    const double factors[] = {std::pow(2, 0.5), std::pow(2, -0.2), std::pow(2, 0.3)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(call(made, i).at(0).toString(), "zoomAround");
        EXPECT_DOUBLE_EQ(call(made, i).at(1).toDouble(), anchor);
        EXPECT_EQ(call(made, i).at(2).toInt(), 133);
        EXPECT_NEAR(call(made, i).at(3).toDouble(), factors[i], 1e-12);
    }
    // Sideways while not zoomed: nothing.
    clearCalls();
    press(start);
    dragTo(start + QPointF(80, 0));
    release(start + QPointF(80, 0));
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(ZoomTest, RowDragSidewaysScrollsTheZoomedWindow) {
    load("[0.25, 0.5]");
    const QPointF start(29 + 300, 30);
    press(start);
    dragTo(start + QPointF(66, 0));
    release(start + QPointF(66, 0));
    const QVariantList made = calls();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(call(made, 0).at(0).toString(), "panZoomWindow");
    EXPECT_DOUBLE_EQ(call(made, 0).at(1).toDouble(), -66.0 / 662);
}

TEST_F(ZoomTest, MagnifierCursor) {
    const QImage image = ZoomCursor::image();
    const QImage glyph = ZoomCursor::symbol();
    EXPECT_EQ(image.size(), glyph.size() + QSize(4, 4));
    EXPECT_EQ(ZoomCursor::cursor().hotSpot(), QPoint(int(0.42 * image.width()), int(0.42 * image.height())));
    // White where the symbol is drawn, black around it, clear far from it.
    QDir().mkpath(kiv::test::buildPath(KIV_GRAB_DIR));
    image.scaled(image.size() * 8).save(QDir(kiv::test::buildPath(KIV_GRAB_DIR)).filePath("zoom-cursor.png"));
    int white = 0, black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 250) continue;
            if (c.lightness() > 245) ++white;
            if (c.lightness() < 10) ++black;
        }
    EXPECT_GT(white, 20);
    EXPECT_GT(black, 20);
    EXPECT_EQ(image.pixelColor(0, image.height() - 1).alpha(), 0);
    EXPECT_EQ(ZoomCursor::cursor().shape(), Qt::BitmapCursor);
}

TEST(NavigatorLayout, Geometry) {
    NavigatorLayout layout;
    layout.setProperty("width", 600.0);
    layout.setProperty("baseLower", 0.0);
    layout.setProperty("baseUpper", 1.0);
    layout.setProperty("shownLower", 0.25);
    layout.setProperty("shownUpper", 0.5);
    layout.setProperty("inF", 0.25);
    layout.setProperty("outF", 0.75);
    EXPECT_EQ(layout.windowRect(), QRectF(150, 8, 150, 4));
    EXPECT_EQ(layout.grabAt(147), NavigatorLayout::Grab::left);   // 3 points left of the left end
    EXPECT_EQ(layout.grabAt(303), NavigatorLayout::Grab::right);
    EXPECT_EQ(layout.grabAt(200), NavigatorLayout::Grab::frame);
    EXPECT_EQ(layout.grabAt(400), NavigatorLayout::Grab::beside);
    EXPECT_EQ(layout.cursorAt(152), Qt::SizeHorCursor);
    EXPECT_EQ(layout.cursorAt(200), Qt::OpenHandCursor);
    EXPECT_EQ(layout.cursorAt(400), Qt::ArrowCursor);
    // Hovering beside the capsule: a 2-point ghost of its width centred on the pointer, kept inside.
    layout.setHoverX(560.0);
    EXPECT_FALSE(layout.near());
    EXPECT_EQ(layout.ghost(), QRectF(450, 9, 150, 2));
    layout.setHoverX(296.0);
    EXPECT_TRUE(layout.near());
    EXPECT_TRUE(layout.active());
    EXPECT_FALSE(layout.hasGhost());
    // Marks every 10 points, brighter in the kept half; none under the ghost.
    layout.setHoverX(QVariant());
    auto marks = layout.marks();
    ASSERT_EQ(marks.size(), 60u);
    EXPECT_EQ(marks[10].opacity, 0.08);   // d 100: t 0.168
    EXPECT_EQ(marks[20].opacity, 0.18);   // d 200: t 0.335
    EXPECT_EQ(marks[50].opacity, 0.08);
    layout.setHoverX(500.0);
    marks = layout.marks();
    for (const auto& mark : marks) EXPECT_FALSE(mark.x + 2 > 425 && mark.x < 575) << mark.x;
    // A very narrow capsule: the left end is tested first.
    layout.setProperty("shownUpper", 0.251);
    EXPECT_EQ(layout.grabAt(150.6 + 3), NavigatorLayout::Grab::left);
    // A base window without width puts everything at 0.
    layout.setProperty("baseUpper", 0.0);
    EXPECT_EQ(layout.position(0.7), 0);
}

TEST_F(ZoomTest, NavigatorDrags) {
    load("[0.25, 0.5]");
    auto* layout = harness.find<WaveformLayout>("layout");
    auto* navigator = harness.find("navigator");
    ASSERT_NE(navigator, nullptr);
    const QImage idle = harness.grab("navigator-idle");
    // The capsule from x 165.5 to 331, 2 points thick in the dim colour, at the strip's middle.
    const QRectF capsule = navigator->property("capsule").toRectF();
    EXPECT_NEAR(capsule.left(), 165.5, 1e-9);
    EXPECT_NEAR(capsule.width(), 165.5, 1e-9);
    EXPECT_EQ(capsule.height(), 2);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(idle, {29 + 250, 100 + 9.5}), QColor(201, 197, 189), 3);

    // Grabbing the capsule and moving it moves the window with the pointer.
    press({29 + 250, 110});
    dragTo({29 + 316, 110});
    release({29 + 316, 110});
    QVariantList made = calls();
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(call(made, 1).at(0).toString(), "moveZoomWindow");
    EXPECT_NEAR(call(made, 1).at(1).toDouble(), 0.35, 1e-3);
    EXPECT_NEAR(layout->shownLower(), 0.35, 1e-3);

    // 3 points left of its left end: the left edge.
    clearCalls();
    const double left = std::round(layout->shownLower() * 662);
    press({29 + left - 3, 110});
    dragTo({29 + 100, 110});
    release({29 + 100, 110});
    made = calls();
    ASSERT_GE(made.size(), 1);
    EXPECT_EQ(call(made, made.size() - 1).at(0).toString(), "setZoomWindowEdges");
    EXPECT_NEAR(call(made, made.size() - 1).at(2).toDouble(), 100.0 / 662, 1e-9);

    // A click beside the window centres the window on it.
    clearCalls();
    harness.hover({29 + 550, 110});
    const QImage hovering = harness.grab("navigator-ghost");
    EXPECT_TRUE(harness.find("ghost")->isVisible());
    press({29 + 550, 110});
    release({29 + 550, 110});
    made = calls();
    ASSERT_GE(made.size(), 1);
    const double width = layout->shownUpper() - layout->shownLower();
    EXPECT_EQ(call(made, 0).at(0).toString(), "moveZoomWindow");
    EXPECT_NEAR(call(made, 0).at(1).toDouble(), 550.0 / 662 - width / 2, 1e-9);
    // Hovering near the capsule thickens and lightens it.
    harness.hover({29 + (layout->shownLower() + width / 2) * 662, 110});
    const QImage near = harness.grab("navigator-near");
    EXPECT_EQ(navigator->property("capsule").toRectF().height(), 4);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(near, {29 + (layout->shownLower() + width / 2) * 662, 100 + 9.5}),
                       QColor(230, 226, 218), 3);
    EXPECT_EQ(layout->overviewValue(), "Showing 0:" + QString::asprintf("%04.1f", layout->shownLower() * 10) + " to 0:" +
                                           QString::asprintf("%04.1f", layout->shownUpper() * 10));
    // A screen reader reads the shown window as the navigator's value.
    QAccessible::setActive(true);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(navigator);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Slider);
    EXPECT_EQ(element->text(QAccessible::Name), "Overview");
    EXPECT_EQ(element->text(QAccessible::Value), layout->overviewValue());
    EXPECT_EQ(element->childCount(), 0);
}

}  // namespace
}  // namespace kiv::test
