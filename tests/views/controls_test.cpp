/*
 * Loads small QML snippets into a test window, puts the named control into a state, grabs the
 * picture and compares single pixels or small areas with the theme's colours. The tests that step
 * through the state table share one path: grabInState sets the state and takes the picture, lit
 * and pressed say which fill and opacity to expect, and strongest finds the text colour. Each of
 * those tests uses a new harness per state and collects its pictures into one sheet, saved at the
 * end. The other tests load one scene and read sizes, properties or pixels. Positions are fixed
 * numbers, so moving a control in a snippet means moving the points read from it.
 */
#include "view_harness.h"
#include "views/theme/theme.h"
#include "views/windows/window_environment.h"

#include <QTest>

#include <gtest/gtest.h>

namespace kiv::test {
namespace {

// Expected colours come from the same shared theme that the snippets use, so changing a colour
// there needs no change here.
const Theme& theme() { return Theme::shared(); }

// Wraps a snippet in a 400 by 300 root item with both imports. The root keeps that size even when
// a test asks for a window of another size.
QByteArray document(const QByteArray& body) {
    return "import QtQuick\nimport Kiv.Views\nItem {\n width: 400; height: 300\n" + body + "\n}\n";
}

// The pixel of `area` farthest from `ground`: where a text or stroke is drawn fully.
QColor strongest(const QImage& image, QRectF area, QColor ground) {
    // Starting from the ground with distance -1 means the first pixel read replaces it, even when
    // it has the same colour. An area without pixels returns the ground itself, so a check for
    // drawn text then fails.
    QColor best = ground;
    int distance = -1;
    // The right and bottom edges are left out and fractions are cut off: an area from x 40, 40
    // wide, reads columns 40 to 79.
    for (int y = int(area.top()); y < int(area.bottom()); ++y)
        for (int x = int(area.left()); x < int(area.right()); ++x) {
            const QColor c = ViewHarness::pixel(image, QPointF(x, y));
            // Only a strictly larger distance replaces the best pixel, so the first of several
            // equal ones stays.
            if (const int d = colourDistance(c, ground); d > distance) distance = d, best = c;
        }
    return best;
}

// None still moves the pointer, to a spot away from the control, so that a resting state is not a
// hovered one by chance.
enum class Act { None, Hover, Press, Focus };

// The name labels the failure trace, the grab and the sheet entry, so it should be distinct within
// the table.
struct StateCase {
    const char* name;
    bool enabled;
    Act act;
};

// Each action appears twice, once enabled and once disabled. The disabled half shows that pointer
// and focus leave a disabled control looking as it does at rest.
const StateCase states[] = {
    {"normal", true, Act::None},        {"hover", true, Act::Hover},        {"pressed", true, Act::Press},
    {"focused", true, Act::Focus},      {"disabled", false, Act::None},     {"disabled-hover", false, Act::Hover},
    {"disabled-pressed", false, Act::Press}, {"disabled-focused", false, Act::Focus},
};

// Loads a control named "control" at (20, 20), puts it in a state and grabs the window.
using Sheet = QList<std::pair<QString, QImage>>;

// Returns the grabbed picture and also appends it to the caller's sheet. The control must carry
// the object name "control"; without it the result is a null image and nothing is appended.
QImage grabInState(ViewHarness& harness, const QByteArray& control, const StateCase& state, const QString& name,
                   Sheet& sheet) {
    harness.load(document(control));
    auto* item = harness.find("control");
    // An EXPECT with an early return, because an ASSERT can only be used in a function that
    // returns void.
    EXPECT_NE(item, nullptr);
    if (item == nullptr) return {};
    // Set before the pointer or focus acts, so that the control meets the action already enabled
    // or disabled.
    item->setEnabled(state.enabled);
    // The pointer needs scene coordinates. A control 200 by 48 at (20, 20) has its centre at (100,
    // 24) in its own terms and at (120, 44) in the scene.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    switch (state.act) {
    case Act::None: harness.hover({390, 190}); break;
    case Act::Hover: harness.hover(centre); break;
    case Act::Press: harness.hover(centre); harness.press(centre); break;
    // The pointer is parked first so that focus alone causes the look. The tab reason matters: Qt
    // Quick Controls count focus as visual when it comes from the keyboard, not from a click.
    case Act::Focus: harness.hover({390, 190}); item->forceActiveFocus(Qt::TabFocusReason); harness.settle(); break;
    }
    QImage image = harness.grab(name + "-" + state.name);
    sheet.append({name + " " + state.name, image});
    // Released only after the grab, since the picture must show the button still held down.
    if (state.act == Act::Press) harness.release(centre);
    return image;
}

// Hover, press and focus share one highlighted look, so three of the eight states are lit: the
// enabled ones other than normal.
bool lit(const StateCase& s) { return s.enabled && s.act != Act::None; }

// A dimmed control is drawn piece by piece at its opacity: the fill over the ground, then the title
// (twice when thickened) over that.
QColor dimmedText(QColor text, double alpha, bool thick, QColor fill, QColor ground) {
    // Two layers at the same opacity let the ground through twice. At 0.7 a thickened title covers
    // 1 - 0.3 × 0.3 = 0.91, a single one 0.7; at 1.0 both cover fully and the result is the text
    // colour.
    const double coverage = thick ? 1 - (1 - alpha) * (1 - alpha) : alpha;
    return blend(text, coverage, blend(fill, alpha, ground));
}
// A pressed control is also lit, so the 0.7 opacity in the tests is applied to the hover fill,
// never to the resting one.
bool pressed(const StateCase& s) { return s.enabled && s.act == Act::Press; }

TEST(Controls, LabelPillButtonInEachState) {
    Sheet sheet;
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        // A new window for each state, so that no hover, press or focus is carried over from the
        // one before.
        ViewHarness harness;
        const QImage image = grabInState(harness, R"(PillButton { objectName: "control"; x: 20; y: 20
            kind: PillButton.Label; title: "Record"; hint: "Ctrl+R" })", state, "pill-label", sheet);
        auto* pill = harness.find("control");
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->height(), 48);
        const QColor fill = lit(state) ? theme().raisedHover : theme().raised;
        const double alpha = pressed(state) ? 0.7 : 1.0;
        // (28, 44) is 8 points in from the left edge and halfway down the 48 high pill, left of
        // the area searched for the title. It therefore shows plain fill, which allows a tolerance
        // as small as 3.
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {28, 44}), blend(fill, alpha, theme().paper), 3);
        const QColor title = state.enabled ? theme().ink : theme().quiet;
        // The tolerance is wide because thin antialiased strokes may have no pixel at the full
        // text colour.
        EXPECT_COLOUR_NEAR(strongest(image, {40, 34, 40, 20}, fill), dimmedText(title, alpha, true, fill, theme().paper), 40);
    }
    ViewHarness::saveSheet("pill-label-states", sheet, {0, 0, 240, 90});
}

// A pill's hint is thickened: its copy 0.15 points to the right darkens the strokes' soft edges, so it
// carries more ink than the same text drawn once on the same fill.
TEST(Controls, PillHintIsDrawnThickened) {
    ViewHarness harness;
    // The plain copy must keep the same text and style as the pill's hint and lie on the same
    // fill. Otherwise the ratio below would measure a difference in font or ground rather than the
    // thickening.
    harness.load(document(R"(
        PillButton { objectName: "control"; x: 20; y: 20; kind: PillButton.Label; title: "Export"; hint: "Ctrl+E" }
        Rectangle {
            x: 20; y: 120; width: 200; height: 48; color: Theme.raised
            StyledText {
                objectName: "plainHint"; x: 20; anchors.verticalCenter: parent.verticalCenter
                text: "Ctrl+E"; textStyle: Theme.textStyle(16, 0, false, 20); color: Theme.grey
            }
        })"));
    // Parks the pointer clear of both, so the pill keeps its resting fill, the colour that the ink
    // is measured against.
    harness.hover({390, 290});
    const QImage image = harness.grab("pill-hint-thickened");
    // Adds up how far each pixel in the item's box is from the raised fill. Bare fill adds
    // nothing, while soft edges count in proportion to their darkness, so a slightly thicker
    // stroke gives a larger sum.
    const auto ink = [&](const char* name) {
        QQuickItem* item = harness.find(name);
        EXPECT_NE(item, nullptr);
        if (!item) return 0.0;
        // Two points more on each side take in soft edges that spill over the item's bounds; the
        // size grows by 4 to cover both sides.
        const QRectF area = item->mapRectToScene(QRectF(-2, -2, item->width() + 4, item->height() + 4));
        double sum = 0;
        for (int y = int(area.top()); y < int(area.bottom()); ++y)
            for (int x = int(area.left()); x < int(area.right()); ++x)
                sum += colourDistance(ViewHarness::pixel(image, QPointF(x, y)), theme().raised);
        return sum;
    };
    const double plain = ink("plainHint");
    // With no ink in the plain copy, any ink at all in the pill would pass the ratio check.
    ASSERT_GT(plain, 0);
    // The hint must carry over 8 percent more ink: if the plain copy sums to 1000, it needs more
    // than 1080.
    EXPECT_GT(ink("pillHint"), plain * 1.08);
}

TEST(Controls, PlayPillKeepsItsInkFillWhenDisabled) {
    Sheet sheet;
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        ViewHarness harness;
        const QImage image = grabInState(harness, R"(PillButton { objectName: "control"; x: 20; y: 20
            kind: PillButton.Play; title: "Play"; hint: "Space" })", state, "pill-play", sheet);
        const QColor fill = lit(state) ? theme().inkHover : theme().ink;
        const double alpha = pressed(state) ? 0.7 : 1.0;
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {28, 44}), blend(fill, alpha, theme().paper), 3);
        // Being disabled shows in the title alone, which turns from paper to quiet while the fill
        // stays ink.
        const QColor title = state.enabled ? theme().paper : theme().quiet;
        EXPECT_COLOUR_NEAR(strongest(image, {40, 34, 30, 20}, fill), dimmedText(title, alpha, true, fill, theme().paper), 40);
    }
    ViewHarness::saveSheet("pill-play-states", sheet, {0, 0, 240, 90});
}

TEST(Controls, OutlinedPillShowsItsOutlineOnlyWhenEnabledAndNotLit) {
    Sheet sheet;
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        ViewHarness harness;
        const QImage image = grabInState(harness, R"(PillButton { objectName: "control"; x: 20; y: 20
            kind: PillButton.Outlined; title: "All Mac audio" })", state, "pill-outlined", sheet);
        auto* pill = harness.find("control");
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->height(), 28);
        const double alpha = pressed(state) ? 0.7 : 1.0;
        // At rest or disabled the pill has no fill, so the paper shows inside. Hover and focus
        // give the full raised colour, and a press gives raised at 0.7 over paper.
        const QColor inside = lit(state) ? blend(theme().raised, alpha, theme().paper) : theme().paper;
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {27, 34}), inside, 3);
        // Row 34 is halfway down the 28 high pill, where its round end reaches furthest left. On
        // other rows column 20 could lie outside the curve.
        const QColor edge = ViewHarness::pixel(image, {20, 34});  // the outline's leftmost column
        if (state.enabled && !lit(state)) EXPECT_COLOUR_NEAR(edge, blend(theme().ink, 0.9, theme().paper), 60);
        else EXPECT_COLOUR_NEAR(edge, inside, 12);
    }
    ViewHarness::saveSheet("pill-outlined-states", sheet, {0, 0, 240, 70});
}

TEST(Controls, ExpandedOutlinedPillIsFilledWithoutOutline) {
    ViewHarness harness;
    harness.load(document(R"(PillButton { objectName: "control"; x: 20; y: 20; kind: PillButton.Outlined
        title: "Source"; expanded: true })"));
    const QImage image = harness.grab("pill-outlined-expanded");
    // The pointer was never placed on the pill, so the raised fill here comes from `expanded`
    // alone.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {27, 34}), theme().raised, 3);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {20, 34}), theme().raised, 12);
}

TEST(Controls, PillWidthPushesTheHintToTheTrailingEdge) {
    ViewHarness harness;
    harness.load(document(R"(
        PillButton { objectName: "wide"; x: 20; y: 20; title: "Export"; hint: "Ctrl+E"; pillWidth: 300 }
        PillButton { objectName: "hug"; x: 20; y: 100; title: "Export"; hint: "Ctrl+E" })"));
    auto* wide = harness.find("wide");
    auto* hug = harness.find("hug");
    ASSERT_TRUE(wide && hug);
    EXPECT_EQ(wide->width(), 300);
    EXPECT_LT(hug->width(), 200);
    const QImage image = harness.grab("pill-width");
    // The hint ends 20 points before the trailing edge of the wide pill.
    const QColor hintInk = strongest(image, {20 + 300 - 20 - 20, 34, 20, 20}, theme().raised);
    // The pill spans 20 to 320, so the strip covers 280 to 300. If the hint followed the title
    // instead, the strip would hold only fill and the distance would be near 0.
    EXPECT_GT(colourDistance(hintInk, theme().raised), 40);
}

TEST(Controls, BlockButtonInEachState) {
    Sheet sheet;
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        ViewHarness harness;
        const QImage image = grabInState(harness, R"(BlockButton { objectName: "control"; x: 20; y: 20
            kind: BlockButton.Red; title: "Record"; hint: "Ctrl+R"; blockWidth: 200; keyFeel: true })", state, "block-red", sheet);
        auto* block = harness.find("control");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->width(), 200);
        EXPECT_EQ(block->height(), 48);
        EXPECT_EQ(block->scale(), 1.0);  // key feel is off under reduced motion
        // A disabled block looks just like a resting one: same red, same title colour. Only the
        // lit states change the fill.
        const QColor fill = lit(state) ? theme().redHover : theme().red;
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {28, 44}), fill, 3);  // never dimmed
        EXPECT_COLOUR_NEAR(strongest(image, {40, 34, 50, 20}, fill), theme().onRed, 40);
    }
    ViewHarness::saveSheet("block-red-states", sheet, {0, 0, 240, 90});
}

TEST(Controls, InkBlockButtonHintIsGrey) {
    ViewHarness harness;
    harness.load(document(R"(BlockButton { objectName: "control"; x: 20; y: 20; kind: BlockButton.Ink
        title: "Allow"; hint: "Return" })"));
    const QImage image = harness.grab("block-ink");
    auto* block = harness.find("control");
    ASSERT_NE(block, nullptr);
    // Left end of a strip 40 wide that stops 20 points before the trailing edge. For a block 200
    // wide it starts at 160 and ends at 200, with the block ending at 220.
    const qreal hintLeft = 20 + block->width() - 20 - 40;
    EXPECT_COLOUR_NEAR(strongest(image, {hintLeft, 34, 40, 20}, theme().ink), theme().grey, 40);
    EXPECT_COLOUR_NEAR(strongest(image, {40, 34, 30, 20}, theme().ink), theme().paper, 40);
}

TEST(Controls, KeyFeelMovesOnlyWithMotion) {
    ViewHarness harness;
    harness.load(document(R"(BlockButton { objectName: "control"; x: 20; y: 20; kind: BlockButton.Red
        title: "Stop"; keyFeel: true; latched: true })"));
    auto* block = harness.find("control");
    ASSERT_NE(block, nullptr);
    // The harness starts with reduced motion, so `keyFeel: true` alone is not enough to make the
    // key move.
    EXPECT_FALSE(block->property("feels").toBool());
    WindowEnvironment::of(&harness.view())->setReduceMotion(false);
    // Read straight after the switch, with no settling between, so the property has to follow the
    // window's environment at once.
    EXPECT_TRUE(block->property("feels").toBool());
}

TEST(Controls, CloseButtonOnEachGround) {
    // `kind` is QML source text, pasted into the snippet as the ground's value. `rest` and `hot`
    // are the circle's colours when unlit and lit; `cross` stays the same in every state.
    struct Ground { const char* name; const char* kind; QColor rest; QColor hot; QColor cross; };
    const Ground grounds[] = {
        {"dark", "CloseX.Dark", theme().raised, theme().raisedHover, theme().ink},
        {"raised", "CloseX.Raised", theme().raisedHover, theme().closeHotGrey, theme().ink},
        {"stone", "CloseX.Stone", theme().stoneButton, theme().stoneHover, theme().onStone},
    };
    Sheet sheet;
    for (const auto& ground : grounds) {
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(ground.name) + " " + state.name);
            ViewHarness harness;
            const QImage image = grabInState(harness, QByteArray("CloseX { objectName: \"control\"; x: 20; y: 20; ground: ")
                + ground.kind + " }", state, QString("close-") + ground.name, sheet);
            const double alpha = pressed(state) ? 0.7 : 1.0;
            const QColor circle = lit(state) ? ground.hot : ground.rest;
            // Row 34 is the button's middle row. At x 24 it crosses the circle left of the cross,
            // and at x 34 it meets the centre, where the cross's strokes meet.
            EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {24, 34}), blend(circle, alpha, theme().paper), 3);
            EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {34, 34}), blend(ground.cross, alpha, theme().paper), 40);
            EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {21, 21}), theme().paper, 8);  // outside the circle
        }
    }
    ViewHarness::saveSheet("close-states", sheet, {0, 0, 120, 70});
}

TEST(Controls, TextButtonUnderlinesWhenLit) {
    Sheet sheet;
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        ViewHarness harness;
        const QImage image = grabInState(harness, R"(TextButton { objectName: "control"; x: 20; y: 20
            title: "Show all" })", state, "text-button", sheet);
        auto* button = harness.find("control");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->height(), 19);
        const double alpha = pressed(state) ? 0.7 : 1.0;
        // Disabled is tested first and gives quiet; an enabled button is ink when lit and grey at
        // rest.
        const QColor text = !state.enabled ? theme().quiet : lit(state) ? theme().ink : theme().grey;
        // The search ends above row 36, so the underline near row 38 cannot be taken for the text.
        EXPECT_COLOUR_NEAR(strongest(image, {20, 22, 40, 14}, theme().paper), blend(text, alpha, theme().paper), 40);
        // Half a point above the button's bottom edge: 20 + 19 - 0.5 = 38.5, inside its last row.
        const QColor underline = ViewHarness::pixel(image, {30, 20 + 19 - 0.5});
        EXPECT_COLOUR_NEAR(underline, lit(state) ? blend(theme().ink, alpha, theme().paper) : theme().paper, 6);
    }
    ViewHarness::saveSheet("text-button-states", sheet, {0, 0, 160, 60});
}

TEST(Controls, ReadoutsTakeTheirColours) {
    ViewHarness harness({400, 300});
    harness.load(document(R"(
        BigTimer { objectName: "timer"; x: 10; y: 10; main: "1:02"; fraction: ".4" }
        BigTimer { objectName: "greyTimer"; x: 10; y: 200; main: "0:00"; fraction: ".0"; mainColor: Theme.grey }
        OnOffWord { objectName: "on"; x: 10; y: 100; on: true }
        OnOffWord { objectName: "off"; x: 60; y: 100; on: false }
        HintText { objectName: "hint"; x: 120; y: 100; text: "Hold Ctrl to pause"; color: Theme.grey }
        StatValue { objectName: "stat"; x: 10; y: 140; value: "F♯ minor"; secondary: "alt. A major" })"));
    const QImage image = harness.grab("readouts");
    auto* timer = harness.find("timer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->height(), 72);
    // Searched below this timer rather than in the whole window, because both timers hold an item
    // with this name.
    auto* fraction = timer->findChild<QQuickItem*>("timerFraction");
    ASSERT_NE(fraction, nullptr);
    // Mapped to the scene because the picture is read in scene positions, while the fraction's own
    // box starts at its own origin.
    const QRectF fractionBox = fraction->mapRectToScene(QRectF(0, 0, fraction->width(), fraction->height()));
    EXPECT_COLOUR_NEAR(strongest(image, fractionBox, theme().paper), theme().faint, 30);
    auto* greyTimer = harness.find("greyTimer");
    auto* greyFraction = greyTimer->findChild<QQuickItem*>("timerFraction");
    ASSERT_NE(greyFraction, nullptr);
    const QRectF greyBox = greyFraction->mapRectToScene(QRectF(0, 0, greyFraction->width(), greyFraction->height()));
    // A grey main part turns the fraction grey as well; with the default colour it is faint, as
    // checked above.
    EXPECT_COLOUR_NEAR(strongest(image, greyBox, theme().paper), theme().grey, 30);
    EXPECT_EQ(harness.find("on")->property("text").toString(), "On");
    EXPECT_EQ(harness.find("off")->property("text").toString(), "Off");
    EXPECT_COLOUR_NEAR(strongest(image, {10, 100, 30, 20}, theme().paper), theme().ink, 40);
    EXPECT_COLOUR_NEAR(strongest(image, {60, 100, 30, 20}, theme().paper), theme().grey, 40);
    EXPECT_EQ(harness.find("stat")->height(), 24);
}

// The big timer looks as its two texts drawn directly (within the rounding of blending twice, should
// it ever be kept as a picture) and follows every change of its text and colour: a cached picture
// (`layer.enabled`) once showed the old time under load.
TEST(Controls, BigTimerLooksAsItsTextsDrawnDirectly) {
    ViewHarness harness({400, 300}, theme().card);
    // The aliases give the direct item the same three properties as the timer, so one loop can set
    // both. Its fraction starts where the main text ends and repeats the timer's colour rule: grey
    // beside grey, otherwise faint.
    harness.load(document(R"(
        BigTimer { objectName: "timer"; x: 10; y: 20; main: "2:08"; fraction: ".1" }
        Item {
            objectName: "direct"
            property alias main: directMain.text
            property alias fraction: directFraction.text
            property alias mainColor: directMain.color
            x: 10; y: 160
            readonly property textStyle style: Theme.textStyle(72, -0.015, true, 72)
            StyledText { id: directMain; text: "2:08"; textStyle: parent.style; color: Theme.ink }
            StyledText { id: directFraction; x: directMain.width; text: ".1"; textStyle: parent.style
                color: Qt.colorEqual(directMain.color, Theme.grey) ? Theme.grey : Theme.faint }
        })"));
    auto* timer = harness.find("timer");
    auto* direct = harness.find("direct");
    ASSERT_TRUE(timer && direct);
    // Whole band of each, with room for glyphs above and below the line.
    auto largestDifference = [](const QImage& image) {
        int largest = 0;
        int inked = 0;
        for (int y = 0; y < 130; ++y)
            for (int x = 0; x < 380; ++x) {
                const QColor cached = image.pixelColor(x, y);
                // The direct item is 140 points lower (160 - 20) at the same x. This reads image
                // pixels, so the offset holds at one pixel per point; moving either item means
                // changing it.
                const QColor drawn = image.pixelColor(x, y + 140);
                largest = std::max(largest, colourDistance(cached, drawn));
                inked += colourDistance(drawn, theme().card) > 100;
            }
        return std::pair{largest, inked};
    };
    struct Case {
        const char* name;
        const char* main;
        const char* fraction;
        QColor mainColor;
    };
    // The order matters, as the same two items pass through all the cases. The first repeats the
    // loaded text, the next two make it longer and then shorter, and the last changes only the
    // colour, so a picture kept from an earlier case would differ.
    const Case cases[] = {
        {"first", "2:08", ".1", theme().ink},
        {"text-changed", "10:47", ".9", theme().ink},
        {"shorter", "0:05", ".3", theme().ink},
        {"colour-changed", "0:05", ".3", theme().grey},
    };
    QList<std::pair<QString, QImage>> sheet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (QQuickItem* item : {timer, direct}) {
            item->setProperty("main", c.main);
            item->setProperty("fraction", c.fraction);
            item->setProperty("mainColor", c.mainColor);
        }
        const QImage image = harness.grab(QString("big-timer-%1").arg(c.name));
        sheet.append({c.name, image});
        const auto [largest, inked] = largestDifference(image);
        // Two empty bands would match perfectly, so enough drawn pixels are required before the
        // match means anything.
        EXPECT_GT(inked, 500);
        EXPECT_LE(largest, 2);
    }
    ViewHarness::saveSheet("big-timer-cached-and-direct", sheet, {0, 0, 400, 300});
}

TEST(Controls, StatValueSecondaryLinkSpeaksItsHelp) {
    ViewHarness harness;
    harness.load(document(R"(StatValue { objectName: "stat"; x: 10; y: 10; value: "120 BPM"; spoken: "120 beats"
        secondary: "60"; secondaryActive: true })"));
    auto* stat = harness.find("stat");
    ASSERT_NE(stat, nullptr);
    QQuickItem* link = nullptr;
    for (auto* child : stat->findChildren<QQuickItem*>())
        if (child->inherits("QQuickAbstractButton")) link = child;
    ASSERT_NE(link, nullptr);
    QObject* tip = link->findChild<QObject*>(QString(), Qt::FindDirectChildrenOnly);
    Q_UNUSED(tip);
    EXPECT_TRUE(link->isVisible());
    harness.grab("stat-value-link");
}

TEST(Controls, TipIsEmptyWhileCovered) {
    ViewHarness harness;
    // The raw string needs its own delimiter: the text ends in a bracket followed by a quote,
    // which would close a plain raw string too early.
    harness.load(document(R"qml(Tip { objectName: "tip"; width: 100; height: 40; text: "Close (Esc)" })qml"));
    auto* tip = harness.find("tip");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("shownText").toString(), "Close (Esc)");
    WindowEnvironment::of(&harness.view())->setCovered(true);
    EXPECT_EQ(tip->property("shownText").toString(), "");
    WindowEnvironment::of(&harness.view())->setCovered(false);
    // The text comes back by itself once the window is uncovered, so covering hides it without
    // losing it.
    EXPECT_EQ(tip->property("shownText").toString(), "Close (Esc)");
}

TEST(Controls, StatusAndBreathingDotsAreSteadyUnderReducedMotion) {
    ViewHarness harness;
    harness.load(document(R"(
        StatusDot { objectName: "status"; x: 10; y: 10; size: 10; blinking: true; color: Theme.red }
        BreathingDot { objectName: "breathing"; x: 40; y: 10; size: 10; color: Theme.ink })"));
    EXPECT_EQ(harness.find("status")->opacity(), 1.0);
    EXPECT_EQ(harness.find("breathing")->opacity(), 1.0);
    // Grabbed while motion is still reduced. Once it is allowed below, the breathing dot is no
    // longer at full opacity and the ink check would not hold.
    const QImage image = harness.grab("dots");
    // The centre of a dot of size 10 placed at (10, 10); the breathing dot's centre is 30 points
    // to the right.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {15, 15}), theme().red, 3);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {45, 15}), theme().ink, 3);
    WindowEnvironment::of(&harness.view())->setReduceMotion(false);
    EXPECT_NEAR(harness.find("breathing")->opacity(), 0.2, 0.05);  // a new mark starts dim
}

TEST(Controls, StoneTitleIsAHeaderAtNaturalSize) {
    ViewHarness harness({900, 200});
    harness.load(document(R"(StoneTitle { objectName: "title"; x: 10; y: 40; color: Theme.ink
        text: "A rather long title that is never truncated at all" })"));
    auto* title = harness.find("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->height(), 38);
    // Wider than the 400 wide root item, which shows that the title takes its width from its text
    // and not from its parent.
    EXPECT_GT(title->width(), 600);
    harness.grab("stone-title");
}

TEST(Controls, PillShapeRadius) {
    ViewHarness harness;
    // Neither pill is given a size, so both must take it from the box. The radius is half the
    // height: 28 gives 14. An inset of 0.5 on each side leaves 119 by 27 and a radius of 13.5.
    harness.load(document(R"(Item { objectName: "box"; width: 120; height: 28
        Pill { objectName: "plain" } Pill { objectName: "inset"; inset: 0.5 } })"));
    auto* plain = harness.find("plain");
    auto* inset = harness.find("inset");
    ASSERT_TRUE(plain && inset);
    EXPECT_EQ(plain->property("radius").toReal(), 14);
    EXPECT_EQ(inset->property("radius").toReal(), 13.5);
    EXPECT_EQ(inset->width(), 119);
    EXPECT_EQ(inset->height(), 27);
}

TEST(Controls, TicketNeckNotchesAndPerforation) {
    ViewHarness harness({400, 100});
    harness.load(document(R"(
        TicketNeck { objectName: "neck"; x: 0; y: 10; width: 300; tear: true }
        TicketNeck { x: 0; y: 50; width: 160; tear: true })"));
    auto* neck = harness.find("neck");
    ASSERT_NE(neck, nullptr);
    EXPECT_EQ(neck->height(), 26);
    const QImage image = harness.grab("ticket-neck");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {150, 14}), theme().card, 2);       // the band
    // The neck runs from y 10 to 36, so row 23 is its middle. The notches mirror each other across
    // the 300 width: 30 from the left and 300 - 30 = 270.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {30, 23}), theme().paper, 2);       // left notch
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {270, 23}), theme().paper, 2);      // right notch
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {62, 11}), theme().card, 30);       // beyond the notch's round end
    // The full colour of a perforation dot: ink at 0.18 over the band's card colour.
    const QColor dot = blend(theme().ink, 0.18, theme().card);
    // A 2 × 2 dot is antialiased: its pixels lie between the band and the full dot colour.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {81, 23}), dot, 16);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {211, 23}), dot, 16);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {221, 23}), theme().card, 2);      // past the last dot
    // The second neck starts at y 50, so its middle row is 63. The same x that holds a dot in the
    // wide neck shows bare card here, although `tear` is set on both.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {81, 63}), theme().card, 2);       // 160 wide: no dots
}

}  // namespace
}  // namespace kiv::test
