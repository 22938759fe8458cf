// The application's own menus and tips as drawn: the tray item's panel, the application menu's cards
// with enabled and disabled rows, and a tooltip, each grabbed beside the main window's colours.
#include "support/quick_items.h"
#include "view_harness.h"

#include "views/theme/theme.h"
#include "views/theme/uncut_font.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv::test {
namespace {

// The brightest pixel in an area: the colour its text is drawn in, on a darker card.
QColor brightest(const QImage& image, QRectF area) {
    QColor best(Qt::black);
    for (int y = int(area.top()); y < int(area.bottom()); ++y)
        for (int x = int(area.left()); x < int(area.right()); ++x) {
            const QColor c = ViewHarness::pixel(image, QPointF(x, y));
            if (c.lightness() > best.lightness()) best = c;
        }
    return best;
}

// The hover colours ease in on the test's clock.
void eased(ViewHarness& harness) {
    harness.clock().advance(std::chrono::milliseconds(Theme::shared().hoverEase.duration() + 16));
    harness.settle();
}

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

TEST(MenusView, TrayPanelRowsOnItsCard) {
    const Theme& theme = Theme::shared();
    ViewHarness harness({272, 222});
    QQuickItem* panel = harness.load(R"(
        import Kiv.Views
        TrayPanel { x: 20; y: 20; shortcutText: "Ctrl+Alt+R"; sourceLabel: "Mac audio" })");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(QSizeF(panel->width(), panel->height()), QSizeF(232, 182));
    const QImage idle = harness.grab("tray_panel_idle");

    // Five rows of 30 points from 5 points in, two hairlines of 11 between the groups.
    const qreal rowTops[] = {5, 35, 76, 117, 147};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QQuickItem* row = findItem(panel, "trayRow" + QString::number(i));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->y() + 5, rowTops[i]);
        EXPECT_EQ(row->height(), 30);
        const QRectF title = sceneRect(findItem(const_cast<QQuickItem*>(row), "rowTitle"));
        EXPECT_EQ(title.left(), 20 + 5 + 9);
        EXPECT_COLOUR_NEAR(brightest(idle, title), theme.grey, 24);
    }
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(idle, {20 + 116, 20 + 70}), theme.lineSoft, 2);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(idle, {20 + 200, 20 + 50}), theme.popup, 2);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(idle, {21, 21}), theme.paper, 2);  // the round corner
    // The values and the chevron end 9 points from the card's right edge.
    const QQuickItem* source = findItem(panel, "trayRow2");
    const QRectF chevron = sceneRect(findItem(const_cast<QQuickItem*>(source), "rowChevron"));
    EXPECT_EQ(chevron.right(), 20 + 232 - 5 - 9);
    const QRectF value = sceneRect(findItem(const_cast<QQuickItem*>(source), "rowValue"));
    EXPECT_EQ(value.right(), chevron.left() - 8);
    EXPECT_EQ(findItem(panel, "trayRow0")->findChild<QQuickItem*>("rowValue")->property("text"), "Ctrl+Alt+R");

    // The pointer on a row lights it, title and value; the keyboard moves the light.
    harness.hover({20 + 100, 20 + 117 + 15});
    eased(harness);
    const QImage lit = harness.grab("tray_panel_hover");
    const QQuickItem* settings = findItem(panel, "trayRow3");
    EXPECT_COLOUR_NEAR(brightest(lit, sceneRect(findItem(const_cast<QQuickItem*>(settings), "rowTitle"))), theme.ink, 24);
    EXPECT_COLOUR_NEAR(brightest(lit, sceneRect(findItem(const_cast<QQuickItem*>(settings), "rowValue"))), theme.ink, 40);
    EXPECT_EQ(panel->property("highlighted").toInt(), 3);
    ViewHarness::saveSheet("tray_panel", {{"idle", idle}, {"hover on Settings…", lit}}, QRect(0, 0, 272, 222));
}

const char* menuCards = R"(
    import Kiv.Views
    ApplicationMenuCards {
        x: 20; y: 20
        menus: [
            { title: "KIV Audio Recorder", enabled: true, rows: [{ title: "Settings…", keyText: "Ctrl+,", enabled: true }] },
            { title: "File", enabled: false, rows: [{ title: "Record", keyText: "Ctrl+R", enabled: false }] },
            { title: "Edit", enabled: true, rows: [
                { title: "Undo Crop", keyText: "Ctrl+Z", enabled: true },
                { title: "Redo", keyText: "Ctrl+Shift+Z", enabled: true },
                { divider: true },
                { title: "Crop", keyText: "", enabled: true },
                { title: "Save as New Clip", keyText: "Ctrl+D", enabled: true },
                { title: "Restore Full Take", keyText: "", enabled: false },
                { divider: true },
                { title: "Find", keyText: "Ctrl+F", enabled: true }] },
            { title: "Controls", enabled: true, rows: [{ title: "Loop", keyText: "Ctrl+L", enabled: true, checkable: true, checked: true }] }
        ]
    })";

TEST(MenusView, ApplicationMenuCardsWithEnabledAndDisabledRows) {
    const Theme& theme = Theme::shared();
    ViewHarness harness({640, 480});
    QQuickItem* cards = harness.load(menuCards);
    ASSERT_NE(cards, nullptr);
    eased(harness);
    const QImage closed = harness.grab("application_menu_titles");
    EXPECT_FALSE(findItem(cards, "menuRows")->isVisible());
    const QQuickItem* titles = findItem(cards, "menuTitles");
    EXPECT_EQ(titles->width(), 232);
    EXPECT_EQ(titles->height(), 8 + 4 * 40 + 8);
    // A menu turned off as a whole is faint, the others grey.
    EXPECT_COLOUR_NEAR(brightest(closed, sceneRect(findItem(cards, "menuTitle1"))), theme.faint, 24);
    EXPECT_COLOUR_NEAR(brightest(closed, sceneRect(findItem(cards, "menuTitle2"))), theme.grey, 24);

    // The pointer on "Edit" opens its card beside the titles, its first row level with the title.
    harness.hover({20 + 100, 20 + 8 + 2 * 40 + 20});
    EXPECT_EQ(cards->property("openMenu").toInt(), 2);
    const QQuickItem* rows = findItem(cards, "menuRows");
    ASSERT_TRUE(rows->isVisible());
    EXPECT_EQ(rows->x(), 232 + 4);
    EXPECT_EQ(rows->y(), 2 * 40);
    // Down goes into the menu's rows and skips the disabled one.
    QTest::keyClick(&harness.view(), Qt::Key_Right);
    for (int i = 0; i < 4; ++i) QTest::keyClick(&harness.view(), Qt::Key_Down);
    harness.settle();
    EXPECT_EQ(cards->property("rowHighlight").toInt(), 7);  // Undo, Redo, Crop, Save as New Clip, then Find
    QTest::keyClick(&harness.view(), Qt::Key_Up);
    EXPECT_EQ(cards->property("rowHighlight").toInt(), 4);
    eased(harness);
    const QImage open = harness.grab("application_menu_edit");

    const QRectF save = sceneRect(findItem(cards, "menuRow4"));
    const QRectF restore = sceneRect(findItem(cards, "menuRow5"));
    const QRectF crop = sceneRect(findItem(cards, "menuRow3"));
    EXPECT_COLOUR_NEAR(brightest(open, save.adjusted(16, 0, -120, 0)), theme.ink, 24);      // highlighted
    EXPECT_COLOUR_NEAR(brightest(open, crop.adjusted(16, 0, -120, 0)), theme.grey, 24);     // enabled
    EXPECT_COLOUR_NEAR(brightest(open, restore.adjusted(16, 0, -120, 0)), theme.faint, 24); // disabled
    // Keys stand at the right, 16 points in from the row's end.
    const QQuickItem* key = findItem(findItem(cards, "menuRow1"), "popupNote");
    EXPECT_EQ(key->property("text"), "Ctrl+Shift+Z");
    EXPECT_EQ(sceneRect(key).right(), sceneRect(findItem(cards, "menuRow1")).right() - 16);
    // The hairlines between the groups show on the card.
    const qreal line = rows->mapToScene(QPointF(0, 8 + 2 * 40 + 8)).y();
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(open, {sceneRect(rows).center().x(), line}), theme.lineSoft, 2);

    QList<std::pair<QString, QImage>> sheet{{"titles", closed}, {"Edit open, Save as New Clip lit", open}};
    harness.hover({20 + 100, 20 + 8 + 3 * 40 + 20});
    eased(harness);
    sheet.append({"Controls: a toggle that is on", harness.grab("application_menu_controls")});
    ViewHarness::saveSheet("application_menu", sheet, QRect(0, 0, 640, 480));

    // A disabled row takes no click.
    harness.hover({20 + 100, 20 + 8 + 2 * 40 + 20});
    QQuickItem* restoreRow = findItem(cards, "menuRow5");
    EXPECT_FALSE(restoreRow->isEnabled());
}

TEST(MenusView, TooltipsInTheApplicationsLook) {
    const Theme& theme = Theme::shared();
    ViewHarness harness({360, 160});
    QQuickItem* root = harness.load(R"qml(
        import QtQuick
        import Kiv.Views
        Item { width: 360; height: 160; Tip { x: 20; y: 20; width: 40; height: 24; text: "Move to Trash (Backspace)" } })qml");
    ASSERT_NE(root, nullptr);
    harness.hover({40, 32});
    // The platform's help delay, then the tip.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        harness.settle();
        const QQuickItem* box = findItem(harness.view().contentItem(), "tipBox");
        return box && box->isVisible() && box->opacity() == 1;
    }, 5000));
    const QImage image = harness.grab("tooltip");
    const QQuickItem* box = findItem(harness.view().contentItem(), "tipBox");
    const QQuickItem* text = findItem(harness.view().contentItem(), "tipText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text"), "Move to Trash (Backspace)");
    EXPECT_EQ(text->property("font").value<QFont>().family(), UncutFont::font(13, false).family());
    const QRectF area = sceneRect(box);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {area.left() + 4, area.center().y()}), theme.raised, 2);
    EXPECT_COLOUR_NEAR(brightest(image, area.adjusted(4, 4, -4, -4)), theme.ink, 40);
    EXPECT_GE(area.height(), 24);
}

}  // namespace
}  // namespace kiv::test
