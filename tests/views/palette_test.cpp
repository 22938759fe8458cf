/*
 * Guards the colours the views draw with, from the JSON they are parsed from to the theme that
 * hands them out. The shipped palette is checked for completeness, opacity and contrast, and the
 * parser for naming the entry it rejects. The theme tests then compare its colours with the same
 * shared palette and pin the curves and durations of its animations.
 */
#include "views/theme/palette.h"
#include "views/theme/theme.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace kiv {
namespace {

// WCAG 2 relative luminance and contrast ratio.
double luminance(QColor color) {
    // Undoes the sRGB transfer curve for a channel in 0 … 1, since the weights below apply to
    // linear light. The grey #777777 is 119 / 255 = 0.467, which becomes about 0.184.
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    // Lighter over darker makes the order of the arguments irrelevant, and the 0.05 keeps the
    // divisor above zero for black. White against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Palette, ShippedPaletteDefinesEveryNameOpaqueButTheScrim) {
    const Palette& palette = Palette::shipped();
    // The exact count means that adding or removing a colour name has to be matched here.
    ASSERT_EQ(Palette::names().size(), 27);
    for (const QString& name : Palette::names()) {
        SCOPED_TRACE(name.toStdString());
        const QColor color = palette.color(name);
        ASSERT_TRUE(color.isValid());
        if (name == "scrim") {
            EXPECT_LT(color.alphaF(), 1.0);
            EXPECT_GT(color.alphaF(), 0.0);
        } else {
            EXPECT_EQ(color.alpha(), 255);
        }
    }
}

TEST(Palette, ContrastRelationsTheViewsRelyOn) {
    const Palette& p = Palette::shipped();
    struct Case { const char* text; const char* ground; double minimum; };
    // The first column is not always text: the wave rows require the three waveform colours to
    // differ from each other and from the paper.
    const Case cases[] = {
        {"ink", "paper", 4.5},          {"ink", "card", 4.5},          {"ink", "raised", 4.5},
        {"grey", "paper", 3.0},         {"grey", "card", 3.0},         {"grey", "raised", 3.0},
        {"onRed", "red", 4.5},          {"onStone", "stone", 4.5},
        {"waveKept", "waveAhead", 1.5}, {"waveKept", "waveOutside", 1.5}, {"waveAhead", "waveOutside", 1.5},
        {"waveKept", "paper", 1.5},     {"waveAhead", "paper", 1.5},   {"waveOutside", "paper", 1.5},
    };
    for (const auto& c : cases) {
        const double ratio = contrast(p.color(c.text), p.color(c.ground));
        SCOPED_TRACE(std::string(c.text) + " on " + c.ground + ": " + std::to_string(ratio));
        EXPECT_GE(ratio, c.minimum);
    }
}

TEST(Palette, ContrastFormulaMatchesKnownValues) {
    EXPECT_NEAR(contrast(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrast(QColor("#777777"), Qt::white), 4.48, 0.01);
}

TEST(Palette, MissingOrBadColourIsNamed) {
    QJsonObject object;
    // Every name gets the same valid colour, so each case below has exactly one broken entry to
    // blame.
    for (const QString& name : Palette::names()) object.insert(name, "#123456");
    EXPECT_NO_THROW(Palette::fromJson(QJsonDocument(object).toJson()));

    struct Case { const char* name; QJsonValue value; };
    const Case cases[] = {{"ink", QJsonValue()}, {"card", "not a colour"}, {"onStone", 12}};
    for (const auto& c : cases) {
        QJsonObject broken = object;
        // A null value stands for a missing entry; the other cases keep the name but give it a
        // string that is no colour, or a number.
        if (c.value.isNull()) broken.remove(c.name); else broken.insert(c.name, c.value);
        try {
            Palette::fromJson(QJsonDocument(broken).toJson());
            // Reached only when parsing succeeds, which would mean the broken entry was accepted.
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.name), std::string::npos) << error.what();
        }
    }
    // Valid JSON whose root is an array, then JSON that breaks off: neither has an entry to name,
    // so only the exception type is checked.
    EXPECT_THROW(Palette::fromJson("[1, 2]"), std::runtime_error);
    EXPECT_THROW(Palette::fromJson("{\"paper\": "), std::runtime_error);
}

TEST(Theme, ReadsThePaletteAndDerivesOnRedSoft) {
    const Theme& theme = Theme::shared();
    const Palette& palette = Palette::shipped();
    EXPECT_EQ(theme.paper, palette.color("paper"));
    EXPECT_EQ(theme.onStone, palette.color("onStone"));
    // rgb() leaves the alpha out, so this compares the hue alone and the next line the
    // transparency.
    EXPECT_EQ(theme.onRedSoft.rgb(), theme.onRed.rgb());
    EXPECT_NEAR(theme.onRedSoft.alphaF(), 0.62, 0.005);
    EXPECT_EQ(theme.closeHotGrey, QColor(54, 54, 54));
}

TEST(Theme, AnimationsCarryTheirCurvesAndDurations) {
    const Theme& theme = Theme::shared();
    // Two control points followed by the end point (1, 1), the form QML's easing.bezierCurve
    // takes.
    EXPECT_EQ(theme.controlEase.curve(), QVariantList({0.075, 0.82, 0.165, 1.0, 1.0, 1.0}));
    EXPECT_EQ(theme.controlEase.duration(), 200);
    EXPECT_EQ(theme.pressEase.duration(), 30);
    EXPECT_EQ(theme.toastEase.duration(), 280);
    EXPECT_EQ(theme.rowAppearEase, theme.landingEase);
    EXPECT_EQ(theme.releaseEase.unitCurve, settleCurve);
    EXPECT_EQ(theme.chordFlashEase.duration(), 80);
}

}  // namespace
}  // namespace kiv
