#include "view_harness.h"

#include "views/items/tape_belt.h"
#include "views/theme/theme.h"

#include <gtest/gtest.h>

namespace kiv::test {
namespace {

// The belt stands in for a row of small round Rectangles drawn once into a layer and slid under a
// clip: at whole and fractional phases its pixels must be theirs, row for row, on the same ground.
TEST(TapeBeltView, DrawsAsARowOfRoundRectanglesInALayer) {
    ViewHarness harness({200, 40});
    harness.load(R"(
import QtQuick
import Kiv.Views
Rectangle {
    width: 200; height: 40
    color: Theme.card
    property real phase: 0
    Item {
        x: 30; y: 5; width: 113; height: 26
        clip: true
        Item {
            id: dots
            width: 15 * 10; height: 2
            Repeater {
                model: 15
                Rectangle {
                    required property int index
                    x: index * 10; width: 2; height: 2; radius: 1
                    color: Theme.ink; opacity: 0.18
                }
            }
        }
        ShaderEffectSource {
            sourceItem: dots; hideSource: true; smooth: false
            x: parent.parent.phase - 10; y: 12; width: dots.width; height: dots.height
        }
    }
    TapeBelt {
        objectName: "belt"
        x: 30; y: 27; width: 113; height: 2
        phase: parent.phase
        colour: Theme.ink; dotOpacity: 0.18
    }
}
)");
    auto* belt = harness.find<TapeBelt>("belt");
    ASSERT_NE(belt, nullptr);
    const QColor ground = Theme::shared().card;
    for (const double phase : {0.0, 3.0, 7.25, 9.5}) {
        SCOPED_TRACE(phase);
        belt->parentItem()->setProperty("phase", phase);
        const QImage grab = harness.grab(QString("tape-belt-%1").arg(phase));
        int inked = 0;
        for (int row = 0; row < 2; ++row)
            for (int x = 20; x < 160; ++x) {
                EXPECT_EQ(grab.pixel(x, 27 + row), grab.pixel(x, 17 + row)) << x << " " << row;
                inked += QColor(grab.pixel(x, 27 + row)) != ground;
            }
        // Eleven or twelve whole dots show between the clip's edges, two pixels wide and two high.
        EXPECT_GE(inked, 11 * 4);
        EXPECT_LE(inked, 12 * 4);
    }
}

}  // namespace
}  // namespace kiv::test
