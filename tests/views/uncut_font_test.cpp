/*
 * Checks the application's fonts at three levels: the font files read directly, the QFonts that
 * UncutFont and its cache hand out, and the text widths measured with them. Most tests need the
 * faces to be registered in the process's font database, and the last one empties that database
 * and fills it again. Accidentals come from another family, so texts are split into pieces before
 * they are measured.
 */
#include "platform/core/app_paths.h"
#include "views/theme/uncut_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace kiv {
namespace {

QString fontsFolder() { return AppPaths::resourcesFolder() + "/Fonts"; }

TEST(UncutFont, TheShippedFaceIsRegisteredAndResolves) {
    // Stops here when the faces are missing, since the checks below would then describe a
    // substitute font.
    ASSERT_TRUE(UncutFont::isAvailable()) << "run scripts/setup: " << fontsFolder().toStdString();
    // QFontInfo tells which font was really matched, while the QFont itself would only repeat the
    // family asked for.
    EXPECT_EQ(QFontInfo(UncutFont::font(16, false)).family(), "Uncut Sans");
    EXPECT_EQ(QFontInfo(UncutFont::font(16, true)).family(), "Uncut Sans Tabular");
    EXPECT_EQ(QFontInfo(UncutFont::font(16, false)).styleName(), "Regular");
    EXPECT_EQ(QFontInfo(UncutFont::font(20, false)).pixelSize(), 20);
}

// The stylistic sets were applied when the faces were made: each character maps straight to its
// alternate glyph, told here by its advance (the face has 1000 units to the em; the plain glyphs'
// advances are in the comments).
TEST(UncutFont, FacesCarryTheStylisticSetsAndTabularDigits) {
    struct Case { const char* file; char32_t character; qreal advance; };
    const Case cases[] = {
        {"UncutSans-Regular.otf", U'y', 514},  // y 506
        {"UncutSans-Regular.otf", U'Y', 588},  // Y 552
        {"UncutSans-Regular.otf", U'1', 428},  // one 548
        {"UncutSans-Regular.otf", U'4', 653},  // four 709
        {"UncutSans-Regular.otf", U'!', 290},  // exclam 314
        {"UncutSans-Regular.otf", U'?', 520},  // question 530
        {"UncutSans-Regular.otf", U'8', 618},  // no alternate
        {"UncutSans-Tabular.otf", U'y', 514},
        {"UncutSans-Tabular.otf", U'1', 640},
        {"UncutSans-Tabular.otf", U'4', 640},
        {"UncutSans-Tabular.otf", U'8', 640},
    };
    for (const auto& c : cases) {
        const QString character = QString::fromUcs4(&c.character, 1);
        SCOPED_TRACE(std::string(c.file) + " " + character.toStdString());
        // At 1000 pixels to the em one font unit is one pixel, so advances compare directly with
        // the table. Hinting could round them, so it is off.
        const QRawFont raw(fontsFolder() + "/" + c.file, 1000, QFont::PreferNoHinting);
        ASSERT_TRUE(raw.isValid());
        // This lookup goes through the character map without shaping, so no font feature can
        // supply the alternate glyph.
        const QList<quint32> glyphs = raw.glyphIndexesForString(character);
        ASSERT_EQ(glyphs.size(), 1);
        EXPECT_NEAR(raw.advancesForGlyphIndexes(glyphs).value(0).x(), c.advance, 0.5);
    }
}

TEST(UncutFont, TabularDigitsShareOneAdvance) {
    const QFontMetricsF tabular(UncutFont::font(16, true));
    const QFontMetricsF proportional(UncutFont::font(16, false));
    EXPECT_DOUBLE_EQ(tabular.horizontalAdvance("1"), tabular.horizontalAdvance("8"));
    EXPECT_DOUBLE_EQ(tabular.horizontalAdvance("0"), tabular.horizontalAdvance("8"));
    // In the proportional face the advances are 428 and 618 units, about 6.8 and 9.9 pixels at
    // size 16.
    EXPECT_NE(proportional.horizontalAdvance("1"), proportional.horizontalAdvance("8"));
}

TEST(UncutFont, CachedPerSizeAndDigits) {
    UncutFontCache cache(true);
    const QFont plain = cache.font(16, false);
    const QFont tabular = cache.font(16, true);
    // The digit style must be part of the cache's key, or the second request would get the first
    // one's font.
    EXPECT_NE(plain.families(), tabular.families());
    EXPECT_EQ(cache.font(16, false), plain);
    // The two zeros compare equal but differ in their bits, so a key that used the bits would have
    // to treat them alike.
    EXPECT_EQ(cache.font(0.0, false), cache.font(-0.0, false));
    EXPECT_EQ(plain.families(), QStringList({"Uncut Sans", "DejaVu Sans"}));
}

// Plain pieces and accidentals take turns, and the list starts and ends with a plain piece even
// when that is empty. A text with n accidentals gives 2n + 1 pieces: B♭♭ gives five, an empty text
// one.
TEST(UncutFont, PiecesKeepAccidentalsApart) {
    struct Case { QString string; QList<TextPiece> pieces; };
    const Case cases[] = {
        {"F♯m", {{"F", false}, {"♯", true}, {"m", false}}},
        {"B♭♭", {{"B", false}, {"♭", true}, {"", false}, {"♭", true}, {"", false}}},
        {"C major", {{"C major", false}}},
        {"", {{"", false}}},
        {"♯", {{"", false}, {"♯", true}, {"", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.string.toStdString());
        EXPECT_EQ(UncutFont::text(c.string), c.pieces);
    }
}

// Widths are rounded up and not to the nearest, so a box of that width is never narrower than its
// text: 57.123 would become 57.13.
TEST(UncutFont, TextWidthRoundsUpToTheHundredth) {
    const TextStyle style{16, 0, false, 20};
    EXPECT_EQ(UncutFont::textWidth("", style), 0);
    const QString strings[] = {"C major", "0:42.5", "Couldn't save the clip"};
    for (const QString& string : strings) {
        SCOPED_TRACE(string.toStdString());
        const qreal exact = QFontMetricsF(UncutFont::font(16, false)).horizontalAdvance(string);
        const qreal width = UncutFont::textWidth(string, style);
        // The small allowance is for floating-point error when the exact width already lies on a
        // hundredth.
        EXPECT_GE(width, exact - 1e-9);
        EXPECT_LT(width, exact + 0.01);
        EXPECT_NEAR(width * 100, std::round(width * 100), 1e-6);
    }
}

TEST(UncutFont, TextWidthAppliesTrackingToEveryCharacter) {
    const qreal plain = UncutFont::textWidth("12:34", {72, 0, true, 72});
    const qreal tight = UncutFont::textWidth("12:34", {72, -0.015, true, 72});
    // The tracking is a fraction of the size and counts after the last character too: 5 × 72 ×
    // 0.015 = 5.4. Each width may be rounded up by nearly 0.01, hence the tolerance of 0.02.
    EXPECT_NEAR(plain - tight, 5 * 72 * 0.015, 0.02);
}

// ♭ and ♯ are not in the application face; they come from the accidentals' face at the same size.
TEST(UncutFont, AccidentalsAreMeasuredInTheirOwnFace) {
    const TextStyle style{20, 0, false, 24};
    // Built here by hand, so the expected width of the sharp does not come from the function under
    // test.
    const QFont accidentalFace = [] {
        QFont font(UncutFont::accidentalFamily);
        font.setPixelSize(20);
        font.setHintingPreference(QFont::PreferNoHinting);
        return font;
    }();
    const qreal sharp = QFontMetricsF(accidentalFace).horizontalAdvance(QString::fromUtf8("♯"));
    const qreal f = UncutFont::textWidth("F", style), m = UncutFont::textWidth("m", style);
    const qreal chord = UncutFont::textWidth(QString::fromUtf8("F♯m"), style);
    // The three widths from textWidth are each rounded up on their own, so the sum may differ by a
    // few hundredths.
    EXPECT_NEAR(chord, f + sharp + m, 0.05);
    EXPECT_GT(UncutFont::textWidth(QString::fromUtf8("B♭"), style), UncutFont::textWidth("B", style) + 5);
}

TEST(UncutFont, FallsBackWhenTheFacesAreMissing) {
    // A folder that exists but holds no faces must make the registration report failure.
    const QTemporaryDir empty;
    EXPECT_FALSE(UncutFont::registerFaces(empty.path()));

    UncutFontCache fallback(false);
    const QFont font = fallback.font(16, true);
    // QFontInfo reports the matched family, so this holds only where Inter can be found.
    EXPECT_EQ(QFontInfo(font).family(), "Inter");
    EXPECT_EQ(font.families(), QStringList({"Inter", "DejaVu Sans"}));
    EXPECT_EQ(fallback.font(16, false).families(), font.families());  // no tabular face to fall back to

    // Without the registered files the family no longer resolves; registering them again brings it back.
    QFontDatabase::removeAllApplicationFonts();
    EXPECT_FALSE(UncutFont::familyResolves(UncutFont::family));
    // The font database is shared by the whole process, so this also restores the faces for tests
    // that run later.
    EXPECT_TRUE(UncutFont::registerFaces(fontsFolder()));
    EXPECT_TRUE(UncutFont::familyResolves(UncutFont::family));
    EXPECT_TRUE(UncutFont::familyResolves(UncutFont::tabularFamily));
}

}  // namespace
}  // namespace kiv
