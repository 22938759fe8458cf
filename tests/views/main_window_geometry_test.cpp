/*
 * Checks where the main window puts its parts and what its short texts say, by calling static
 * functions without opening a window. The geometry tests build a MainLayout by hand, except the
 * first, which gets it from a reported size; every position then follows from that layout's size
 * and its list state. The text tests compare whole strings, down to their non-breaking spaces.
 */
#include "views/geometry/main_window_geometry.h"
#include "views/texts/view_texts.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(MainWindowGeometry, LayoutClampsAndHidesTheListWhenNarrow) {
    struct Case { QSizeF reported; bool userHidden; QSizeF size; bool hidden; bool autoHidden; };
    // Sizes are held between 720 by 640 and 1200 by 760, and below 1000 the list hides by itself.
    // The last case keeps the two flags apart: a list the person hid at 1000 is hidden but not
    // auto-hidden.
    const Case cases[] = {
        {{1300, 900}, false, {1200, 760}, false, false},
        {{600, 500}, false, {720, 640}, true, true},
        {{999, 700}, false, {999, 700}, true, true},
        {{1000, 700}, false, {1000, 700}, false, false},
        {{1000, 700}, true, {1000, 700}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reported.width() << "x" << c.reported.height());
        const MainLayout layout = MainWindowGeometry::layoutFor(c.reported.width(), c.reported.height(), c.userHidden);
        EXPECT_EQ(layout.size, c.size);
        EXPECT_EQ(layout.listHidden, c.hidden);
        EXPECT_EQ(layout.listAutoHidden, c.autoHidden);
    }
}

TEST(MainWindowGeometry, MenusStayInsideTheWindow) {
    const MainLayout layout{{1200, 760}, false, false};
    // Near the bottom right corner the origin is pulled back to (896, 519), near the top left it
    // is pushed out to 8, and a point with room around it is kept.
    EXPECT_EQ(MainWindowGeometry::rowMenuOrigin({1190, 750}, layout), QPointF(1200 - 304, 760 - 241));
    EXPECT_EQ(MainWindowGeometry::rowMenuOrigin({2, 3}, layout), QPointF(8, 8));
    EXPECT_EQ(MainWindowGeometry::rowMenuOrigin({300, 200}, layout), QPointF(300, 200));
    // The clip menu keeps right of the docked list and below the timer.
    EXPECT_EQ(MainWindowGeometry::clipMenuOrigin({100, 100}, layout, 200), QPointF(496, 260));
    // The far limits for this menu: 1190 is pulled back to 864 and 700 to 436.
    EXPECT_EQ(MainWindowGeometry::clipMenuOrigin({1190, 700}, layout, 200), QPointF(864, 436));
}

TEST(MainWindowGeometry, ToastPlaceAndShortcutRoom) {
    const MainLayout docked{{1200, 760}, false, false};
    // Docked, the toast spans the 440-point list less 16 and ends 24 above the window's foot.
    // Hidden, it moves to the top right, where 336 + 360 also leaves 24.
    EXPECT_EQ(MainWindowGeometry::toastRect(docked), QRectF(24, 672, 424, 64));
    const MainLayout hidden{{720, 640}, true, true};
    EXPECT_EQ(MainWindowGeometry::toastRect(hidden), QRectF(336, 96, 360, 64));
    EXPECT_TRUE(MainWindowGeometry::contentShowsHints(docked));
    // The window's width alone does not decide: 1000 with the list docked leaves 588 points of
    // content, while 720 with it hidden leaves 688.
    EXPECT_FALSE(MainWindowGeometry::contentShowsHints({{1000, 700}, false, false}));
    EXPECT_TRUE(MainWindowGeometry::contentShowsHints(hidden));
}

TEST(MainWindowGeometry, PeekingFollowsTheIconAndTheList) {
    const MainLayout layout{{900, 700}, true, true};  // listWidth 325
    struct Case { QPointF point; bool keeps; };
    // The list spans 16 to 16 + 325 = 341 with its right edge included, and ends 16 above the
    // window's foot, at 684.
    const Case cases[] = {
        {{100, 40}, true},    // on the icon
        {{100, 80}, true},    // the band between the top row and the list
        {{341, 400}, true},   // the list's right edge
        {{342, 400}, false},  // right of the list
        {{200, 40}, false},   // the top bar outside the icon zone
        {{100, 685}, false},  // below the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(MainWindowGeometry::keepsPeeking(c.point, layout), c.keeps);
    }
}

TEST(MainWindowGeometry, EmptyStatePlaceholder) {
    // Each value is the content's left edge plus 24, so 472 + 24 = 496 with the list docked at
    // 1200.
    EXPECT_EQ(MainWindowGeometry::emptyLeft({{1200, 760}, false, false}), 496);
    EXPECT_EQ(MainWindowGeometry::emptyLeft({{1000, 760}, false, false}), 420);
    EXPECT_EQ(MainWindowGeometry::emptyLeft({{800, 760}, true, true}), 40);
    // Bars stand 5 apart and the last takes 2, so n bars span 5n - 3. Here 133 bars make 662, the
    // most that fit in the 664 points from 496 to 1160.
    EXPECT_EQ(MainWindowGeometry::emptyBarCount({{1200, 760}, false, false}) * 5 - 3, 662);
    EXPECT_EQ(MainWindowGeometry::emptyBarCount({{800, 760}, true, true}) * 5 - 3, 717);
    EXPECT_GE(MainWindowGeometry::emptyBarCount({{720, 640}, false, false}), 1);
}

TEST(MainWindowGeometry, WindowButtonsAtTheInsetAndCentred) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MainWindowGeometry::lightX(i), 22 + i * MainWindowGeometry::lightsSpacing);
    // Twice the top plus the height is 72 just when the button's centre is at 36.
    EXPECT_EQ(MainWindowGeometry::lightY() * 2 + MainWindowGeometry::lightSize, 72);
}

// Expected texts need this exact character, since an ordinary space compares unequal.
const QString nbsp(QChar(0x00A0));

TEST(ViewTexts, NoteToasts) {
    struct Case { QVariantMap note; QString title; QString detail; };
    // One failed file is named in the detail; with three, the title counts them all and the detail
    // names the first and counts the other two.
    const Case cases[] = {
        {{{"kind", "filesFailed"}, {"names", QStringList{"a.txt"}}}, "Couldn’t read this file", "a.txt"},
        {{{"kind", "filesFailed"}, {"names", QStringList{"a.txt", "b.doc", "c.png"}}},
         "Couldn’t read 3" + nbsp + "files", "a.txt and 2" + nbsp + "more"},
        {{{"kind", "firstFifty"}, {"of", 73}}, "Added 50 of 73" + nbsp + "files", "You can drop 50 at a" + nbsp + "time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(ViewTexts::noteTitle(c.note), c.title);
        EXPECT_EQ(ViewTexts::noteDetail(c.note), c.detail);
    }
}

TEST(ViewTexts, DropHoldAndNoMatchLines) {
    // A missing count reads like a single file, and the total appears only above 50.
    EXPECT_EQ(ViewTexts::dropHoldText(QVariant()), "Drop to" + nbsp + "analyze");
    EXPECT_EQ(ViewTexts::dropHoldText(1), "Drop to" + nbsp + "analyze");
    EXPECT_EQ(ViewTexts::dropHoldText(3), "Drop to" + nbsp + "analyze 3" + nbsp + "files");
    EXPECT_EQ(ViewTexts::dropHoldText(50), "Drop to" + nbsp + "analyze 50" + nbsp + "files");
    EXPECT_EQ(ViewTexts::dropHoldText(120), "Drop to" + nbsp + "analyze 50 of 120" + nbsp + "files");
    EXPECT_EQ(ViewTexts::noMatchText(" \tbass  "), "Nothing matches “bass”.");
    // Spaces and tabs at the ends are dropped, but a line break stays in the quoted text.
    EXPECT_EQ(ViewTexts::noMatchText("a\n"), "Nothing matches “a\n”.");
    EXPECT_EQ(ViewTexts::rowNumber(7), "07");
    EXPECT_EQ(ViewTexts::rowNumber(100), "100");
}

}  // namespace
}  // namespace kiv
