/*
 * Runs real modal alerts and answers them from inside their own event loop. runModal blocks, so
 * each test does its looking in the onShown callback and queues a key press, click or close there;
 * the queued answer ends the modal loop and runModal returns a response code. That code is 1000
 * for the primary button and 1001 for the other ways out. Without a queued answer the call would
 * not return. Placement is checked apart from this, as plain arithmetic on rectangles.
 */
#include "support/build_paths.h"
#include "view_harness.h"
#include "views/alert_panel.h"
#include "views/theme.h"

#include <QDir>
#include <QQuickView>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace kiv::test {
namespace {

const AlertContent question{"Replace “Take 3.m4a”?", "A file with that name already exists in the folder.",
                            "Replace", QString("Cancel")};
// With no secondary title this alert has a single answer to offer, yet Escape and closing the
// window still have to yield 1001.
const AlertContent error{"Couldn't export the clip", "The disk is full.", "OK", std::nullopt};

QQuickItem* button(QQuickView& view, const char* name) { return view.rootObject()->findChild<QQuickItem*>(name); }
// The card stands in its window with room around it for its shadow.
QQuickItem* cardOf(QQuickView& view) { return button(view, "alertCard"); }

void click(QQuickView& view, QQuickItem* item) {
    // Mouse events take window coordinates, so the item's middle is mapped to the scene and
    // rounded to a whole point.
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    // The pointer moves there first, so the item sees it arrive before the press, as with a real
    // mouse.
    QTest::mouseMove(&view, centre);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre);
}

TEST(AlertPanel, KeysAndButtonsAnswer) {
    struct Case { const char* name; AlertContent content; std::function<void(QQuickView&)> answer; int response; };
    const Case cases[] = {
        {"return", question, [](QQuickView& v) { QTest::keyClick(&v, Qt::Key_Return); }, 1000},
        {"enter", question, [](QQuickView& v) { QTest::keyClick(&v, Qt::Key_Enter); }, 1000},
        {"escape", question, [](QQuickView& v) { QTest::keyClick(&v, Qt::Key_Escape); }, 1001},
        {"primary", question, [](QQuickView& v) { click(v, button(v, "primaryButton")); }, 1000},
        {"secondary", question, [](QQuickView& v) { click(v, button(v, "secondaryButton")); }, 1001},
        {"error-return", error, [](QQuickView& v) { QTest::keyClick(&v, Qt::Key_Return); }, 1000},
        {"error-escape", error, [](QQuickView& v) { QTest::keyClick(&v, Qt::Key_Escape); }, 1001},
        {"closed", error, [](QQuickView& v) { v.close(); }, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertPanel panel;
        bool shown = false;
        panel.onShown = [&](QQuickView& view) {
            shown = true;
            // Queued rather than called directly: the callback returns first, and the answer is
            // then delivered by the modal event loop it is meant to end. Capturing c by reference
            // is fine because runModal returns before the loop moves to the next case.
            QMetaObject::invokeMethod(&view, [&view, &c] { c.answer(view); }, Qt::QueuedConnection);
        };
        EXPECT_EQ(panel.runModal(c.content), c.response);
        // Guards against a runModal that returns the expected code without ever having shown a
        // window.
        EXPECT_TRUE(shown);
    }
}

TEST(AlertPanel, CardLayout) {
    AlertPanel panel;
    panel.onShown = [](QQuickView& view) {
        QQuickItem* card = cardOf(view);
        ASSERT_TRUE(card);
        const QPointF at = card->mapToScene({0, 0});
        EXPECT_EQ(card->width(), 400);
        EXPECT_EQ(view.modality(), Qt::ApplicationModal);
        EXPECT_TRUE(view.flags() & Qt::FramelessWindowHint);
        QQuickItem* primary = button(view, "primaryButton");
        QQuickItem* secondary = button(view, "secondaryButton");
        EXPECT_EQ(primary->height(), 48);
        // The 400-point card less 24 points of padding on each side leaves 352; the 8-point gap
        // between the buttons leaves 172 for each.
        EXPECT_EQ(primary->width(), (352 - 8) / 2.0);
        EXPECT_EQ(secondary->mapToScene({0, 0}).x(), at.x() + 24 + 172 + 8);
        // The button's bottom edge plus the 24-point padding must meet the card's bottom edge.
        EXPECT_EQ(primary->mapToScene({0, 0}).y() + 48 + 24, at.y() + card->height());
        EXPECT_EQ(card->property("accessibleRole").isValid(), false);
        // The card is centred in its window, which leaves room for the shadow on every side.
        EXPECT_EQ(at.x() * 2 + card->width(), view.width());
        EXPECT_EQ(at.y() * 2 + card->height(), view.height());

        QImage image = view.grabWindow();
        QDir().mkpath(kiv::test::buildPath(KIV_GRAB_DIR));
        image.save(QDir(kiv::test::buildPath(KIV_GRAB_DIR)).filePath("alert-question.png"));
        const Theme& theme = Theme::shared();
        // Twelve points in from the left edge lies within the 24-point padding, so neither text
        // nor a button can colour this pixel.
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, at + QPointF(12, card->height() / 2)), theme.card, 2);
        // Ten points in from a button's left edge at half its 48-point height, to read the
        // button's fill rather than its title.
        const QPointF p = primary->mapToScene({10, 24});
        const QPointF s = secondary->mapToScene({10, 24});
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, p), theme.ink, 2);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, s), theme.raised, 2);
        // Outside the rounded corner the card's colour stops; the window leaves room below the card for
        // its shadow, 16 points down with a blur of 20.
        EXPECT_GT(colourDistance(ViewHarness::pixel(image, at + QPointF(1, 1)), theme.card), 4);
        EXPECT_GE(view.height() - (at.y() + card->height()), 16 + 20);
        EXPECT_NE(ViewHarness::pixel(image, at + QPointF(card->width() / 2, card->height() + 10)), theme.card);

        // Keyboard focus on a button shows its hover colour.
        primary->forceActiveFocus(Qt::TabFocusReason);
        // Lets the focus change reach the button's colours before the window is grabbed again.
        QCoreApplication::processEvents();
        image = view.grabWindow();
        image.save(QDir(kiv::test::buildPath(KIV_GRAB_DIR)).filePath("alert-question-focused.png"));
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, p), theme.inkHover, 2);
        QMetaObject::invokeMethod(&view, [&view] { QTest::keyClick(&view, Qt::Key_Escape); }, Qt::QueuedConnection);
    };
    EXPECT_EQ(panel.runModal(question), 1001);
}

TEST(AlertPanel, LongTextGrowsInHeightNeverInWidth) {
    AlertContent longer = error;
    // Only the text differs from the short alert, so any difference in height comes from the extra
    // lines.
    longer.text = QString("The file could not be written because the volume it lives on reported an error. ").repeated(4);
    qreal shortHeight = 0, longHeight = 0;
    AlertPanel panel;
    panel.onShown = [&](QQuickView& view) {
        (shortHeight == 0 ? shortHeight : longHeight) = cardOf(view)->height();
        EXPECT_EQ(cardOf(view)->width(), 400);
        EXPECT_EQ(view.width(), view.rootObject()->width());
        // On the first run longHeight is still 0, which picks the name for the short alert; on the
        // second both heights are set.
        const QString name = shortHeight && longHeight ? "alert-long.png" : "alert-error.png";
        view.grabWindow().save(QDir(kiv::test::buildPath(KIV_GRAB_DIR)).filePath(name));
        QMetaObject::invokeMethod(&view, [&view] { QTest::keyClick(&view, Qt::Key_Return); }, Qt::QueuedConnection);
    };
    panel.runModal(error);
    panel.runModal(longer);
    EXPECT_GT(longHeight, shortHeight + 60);
}

TEST(AlertPanel, PlacedOverTheVisibleMainWindowElseOnTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    // Centred on the screen: (1920 − 400) / 2 = 760 and (1080 − 200) / 2 = 440.
    EXPECT_EQ(AlertPanel::placement({400, 200}, nullptr, screen), QPoint(760, 440));
    QWindow main;
    main.setGeometry(1500, 900, 1200, 760);
    EXPECT_EQ(AlertPanel::placement({400, 200}, &main, screen), QPoint(760, 440));  // hidden: the screen
    main.show();
    // Read after show(), since a window system may add a frame around the geometry that was asked
    // for, and the placement goes by that frame.
    const QRect frame = main.frameGeometry();
    const QPoint expected(qRound(frame.x() + frame.width() / 2.0 - 200), qRound(frame.y() + frame.height() / 2.0 - 100));
    EXPECT_EQ(AlertPanel::placement({400, 200}, &main, screen), expected);  // even partly off screen
    // Proves that the case does reach past the screen's right edge: without a frame x is 1500 +
    // 600 − 200 = 1900, and the panel would end at 2300 on a 1920-point screen.
    EXPECT_GT(expected.x() + 400, screen.right());
}

}  // namespace
}  // namespace kiv::test
