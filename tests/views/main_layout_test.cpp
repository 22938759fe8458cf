/*
 * Checks how a window's size and its list state turn into the list's width, the content's edges
 * and the strip at the bottom. The expected values are plain points for fixed sizes, so a changed
 * margin or rounding shows up here.
 */
#include "views/geometry/main_layout.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// The width stays at 325 up to 900, then the cases fit a rise of 115 over 300 points, rounded up:
// 1000 gives 363.33, so 364.
TEST(MainLayout, ListWidth) {
    struct Case { qreal width; qreal listWidth; };
    const Case cases[] = {{720, 325}, {850, 325}, {900, 325}, {901, 326}, {1000, 364}, {1100, 402}, {1200, 440}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(MainLayout::listWidthFor(c.width), c.listWidth);
    }
}

TEST(MainLayout, AllowanceContentAndBottomStrip) {
    struct Case { QSizeF size; bool listHidden; qreal allowance; qreal left; qreal right; QRectF strip; };
    // At 1200 docked: 440 + 16 = 456, 16 more is 472, and the strip's top is 760 - 116 = 644.
    const Case cases[] = {
        {{1200, 760}, false, 456, 472, 1184, {472, 644, 712, 100}},
        {{1200, 760}, true, 0, 16, 1184, {16, 644, 1168, 100}},
        {{720, 640}, true, 0, 16, 704, {16, 524, 688, 100}},
        {{1000, 700}, false, 380, 396, 984, {396, 584, 588, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width());
        const MainLayout layout{c.size, c.listHidden, false};
        EXPECT_EQ(layout.listAllowance(), c.allowance);
        EXPECT_EQ(layout.contentLeft(), c.left);
        EXPECT_EQ(layout.contentRight(), c.right);
        EXPECT_EQ(layout.bottomStrip(), c.strip);
    }
}

TEST(MainLayout, DefaultIsTheFullWindowWithTheListDocked) {
    const MainLayout layout;
    EXPECT_EQ(layout.size, QSizeF(1200, 760));
    EXPECT_FALSE(layout.listHidden);
    EXPECT_FALSE(layout.listAutoHidden);
    EXPECT_EQ(layout.listAllowance(), 456);
}

TEST(MainLayout, EqualityComparesAllThreeFields) {
    const MainLayout base;
    EXPECT_EQ(base, MainLayout{});
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_NE(base, (MainLayout{{1200, 760}, true, false}));
    EXPECT_NE(base, (MainLayout{{1200, 760}, false, true}));
    EXPECT_NE(base, (MainLayout{{1199, 760}, false, false}));
}

}  // namespace
}  // namespace kiv
