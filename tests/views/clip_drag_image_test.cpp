#include "views/items/clip_drag_image.h"
#include "views/theme/theme.h"
#include "views/theme/uncut_font.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace kiv {
namespace {

// The band is as wide as the name and the length with their margins, at either scale, and both texts
// are drawn on it: a picture cut to its margins once showed only the name's first letters.
TEST(ClipDragImage, TheBandHoldsTheWholeNameAndLength) {
    const QString name = QStringLiteral("Clip 1 - Cmaj 120 bpm.wav");
    const QString length = QStringLiteral("0:07");
    const QFontMetricsF metrics(UncutFont::font(16, false));
    const qreal points = 2 * ClipDragImage::padding + metrics.horizontalAdvance(name) + ClipDragImage::spacing +
        metrics.horizontalAdvance(length);
    for (const qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = ClipDragImage::render(name, length, scale);
        EXPECT_NEAR(image.width(), points * scale, 3 * scale);
        EXPECT_EQ(image.height(), qRound(ClipDragImage::height * scale));
        // Paper ink of the name near its end, and grey of the length near the band's end.
        const auto drawnIn = [&](qreal fromPoints, qreal toPoints, const QColor& colour) {
            for (int x = int(fromPoints * scale); x < int(toPoints * scale); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (image.pixelColor(x, y) == colour) return true;
            return false;
        };
        const qreal nameEnd = ClipDragImage::padding + metrics.horizontalAdvance(name);
        EXPECT_TRUE(drawnIn(nameEnd - 20, nameEnd, Theme::shared().paper));
        EXPECT_TRUE(drawnIn(points - ClipDragImage::padding - 20, points - ClipDragImage::padding, Theme::shared().grey));
        EXPECT_EQ(image.pixelColor(image.width() - 1, 0), Theme::shared().ink);
    }
}

}  // namespace
}  // namespace kiv
