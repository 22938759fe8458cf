/*
 * Checks that TextLineBox finds the spaces above and below a text that make it exactly as tall as
 * its line height, with the text moved up by 0.015 of its size. The first test gives make plain
 * numbers; the others give of a style and so depend on real font metrics.
 */
#include "views/geometry/text_line_box.h"
#include "views/theme/uncut_font.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(TextLineBox, FromNaturalHeight) {
    struct Case { qreal natural; qreal size; qreal lineHeight; qreal top; qreal bottom; };
    // Each space is half of line height less natural height, with 0.015 of the size taken from the
    // top and added to the bottom. For 25, 20, 24: half of -1 is -0.5, and the nudge is 0.3,
    // giving -0.8 and -0.2.
    const Case cases[] = {
        {20, 16, 20, -0.24, 0.24},      // natural equals the line: only the nudge
        {25, 20, 24, -0.8, -0.2},       // 0.6 more below than above
        {17.5, 14, 17, -0.46, -0.04},
        {50, 40, 38, -6.6, -5.4},       // a title taller than its line: both spaces negative
        {90, 72, 72, -10.08, -7.92},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // make takes the line height as a multiple of the size: 24 / 20 = 1.2.
        const TextLineBox box = TextLineBox::make(c.natural, c.size, c.lineHeight / c.size);
        EXPECT_NEAR(box.top, c.top, 1e-9);
        EXPECT_NEAR(box.bottom, c.bottom, 1e-9);
        EXPECT_NEAR(box.height(), c.lineHeight, 1e-9);
        EXPECT_NEAR(box.bottom - box.top, 0.03 * c.size, 1e-9);
    }
}

TEST(TextLineBox, EveryStyleOfTheTypeScaleIsItsLineHeightTall) {
    const TextStyle scale[] = {{14, 0, false, 17}, {14, 0, true, 17}, {14, 0, false, 18}, {16, 0, false, 19},
                               {16, 0, false, 20}, {16, 0, true, 20}, {18, 0, false, 22}, {20, 0, false, 24},
                               {32, 0, false, 36}, {40, -0.015, false, 38}, {72, -0.015, true, 72}};
    for (const auto& style : scale) {
        SCOPED_TRACE(style.size);
        const TextLineBox box = TextLineBox::of(style);
        const QFontMetricsF metrics(UncutFont::font(style.size, style.tabular));
        // The leading counts as part of the natural height; QFontMetricsF::height() would leave it
        // out.
        EXPECT_NEAR(box.natural, metrics.ascent() + metrics.descent() + metrics.leading(), 1e-9);
        EXPECT_NEAR(box.height(), style.lineHeight, 1e-9);
        EXPECT_NEAR(box.bottom - box.top, 0.03 * style.size, 1e-9);
    }
}

TEST(TextLineBox, FortyPointTitleOverflowsItsLine) {
    const TextLineBox box = TextLineBox::of({40, -0.015, false, 38});
    EXPECT_GT(box.natural, 38);
    EXPECT_LT(box.top, 0);
    EXPECT_NEAR(box.height(), 38, 1e-9);
}

}  // namespace
}  // namespace kiv
