#include "support/model_fixture.h"
#include "view_harness.h"
#include "window_harness.h"

#include "app/global_shortcut.h"
#include "diagnostics/usage/usage_counts.h"
#include "platform/desktop/hot_key_service.h"
#include "support/fake_hot_keys.h"
#include "views/texts/settings_texts.h"
#include "views/theme/motion.h"
#include "views/theme/theme.h"
#include "views/windows/window_environment.h"

#include <QKeyEvent>
#include <QTest>


namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// Uploads that never leave: the counts here only keep their sharing switch.
class NoUploads final : public UsageTransport {
public:
    void post(const Request&, Done) override {}
};

constexpr std::uint32_t ctrlAlt = HotKeyService::ctrl | HotKeyService::alt;
constexpr int keyK = 45;
constexpr int keyJ = 44;

// The settings sheet in the main window over a real model, with a global shortcut on fake desktop keys
// and real usage counts, all over one settings store and one data folder that outlive them.
class SettingsSheetTest : public ModelTest {
protected:
    struct Session {
        std::unique_ptr<AppModel> model;
        std::unique_ptr<GlobalShortcut> shortcut;
        std::unique_ptr<UsageCounts> counts;
        std::unique_ptr<WindowHarness> window;
    };

    // One run of the application as far as the sheet sees it.
    Session launch(HotKeyService* keys) {
        Session session;
        session.model = makeModel({});
        session.shortcut = std::make_unique<GlobalShortcut>(keys, *defaults, clock);
        session.shortcut->start();
        session.counts = std::make_unique<UsageCounts>(scratch.file("usage"), std::nullopt,
                                                       AppInfo{"1.0", "1", "Debian", "Box", "x86_64"}, false,
                                                       std::make_shared<NoUploads>(), 60s, [] { return false; },
                                                       nullptr, clock);
        session.window = std::make_unique<WindowHarness>(*session.model);
        session.window->window().setProperty("recordShortcut", QVariant::fromValue<QObject*>(session.shortcut.get()));
        session.window->window().setProperty("usageCounts", QVariant::fromValue<QObject*>(session.counts.get()));
        return session;
    }
    Session launch() { return launch(&keys); }

    // Opens the sheet and waits for its entrance to end.
    static QQuickItem* open(Session& session) {
        session.model->openSettings();
        session.window->settle();
        QQuickItem* sheet = session.window->find("settingsSheet");
        EXPECT_NE(sheet, nullptr);
        if (!sheet) return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->opacity() == 1 && sheet->scale() == 1; }, 2000));
        return sheet;
    }

    static QString textOf(const WindowHarness& window, const char* row, const char* part) {
        QQuickItem* found = WindowHarness::findIn(window.find(row), part);
        return found && found->isVisible() ? found->property("text").toString() : QString();
    }
    static QString titleOf(const WindowHarness& window, const char* row) { return textOf(window, row, "rowTitle"); }
    static QString detailOf(const WindowHarness& window, const char* row) { return textOf(window, row, "rowDetail"); }
    static QString valueOf(const WindowHarness& window, const char* row) {
        QQuickItem* slot = WindowHarness::findIn(window.find(row), "rowValue");
        if (!slot || slot->childItems().isEmpty()) return {};
        QQuickItem* value = slot->childItems().first();
        // The shortcut's value is the item its loader made.
        if (auto* loaded = value->property("item").value<QQuickItem*>()) value = loaded;
        return value->property("text").toString();
    }
    static void press(WindowHarness& window, int key, int keyCode, Qt::KeyboardModifiers modifiers) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, keyCode, 0, 0);
        QCoreApplication::sendEvent(&window.window(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, keyCode, 0, 0);
        QCoreApplication::sendEvent(&window.window(), &up);
        window.settle();
    }
    static QPointF centreOf(const WindowHarness& window, const char* name) { return window.rectOf(name).center(); }

    const Theme& theme = Theme::shared();
    FakeHotKeys keys;
};

const char* const rowNames[] = {"shortcutRow", "menuBarRow", "normalizeRow", "qualityRow", "sharingRow"};

TEST_F(SettingsSheetTest, ClosedLayerIsEmptyAndLetsClicksThrough) {
    Session session = launch();
    QQuickItem* layer = session.window->find("settingsLayer");
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->isVisible());
    EXPECT_EQ(session.window->find("settingsSheet"), nullptr);
    EXPECT_EQ(session.window->find("settingsScrim"), nullptr);
    // A click reaches the window's own controls.
    const bool hidden = session.model->listHidden();
    session.window->click(centreOf(*session.window, "listIconButton"));
    EXPECT_NE(session.model->listHidden(), hidden);
}

TEST_F(SettingsSheetTest, CardRowsTextsAndGeometry) {
    Session session = launch();
    QQuickItem* sheet = open(session);
    ASSERT_NE(sheet, nullptr);
    WindowHarness& window = *session.window;
    const QImage grab = window.grab("settings-sheet");

    // Centred in the window, 480 wide; the heading at the insets, the rows 16 below it.
    const QRectF card = window.rectOf(sheet);
    EXPECT_EQ(card.width(), 480);
    EXPECT_EQ(card.center(), QPointF(600, 380));
    EXPECT_EQ(window.rectOf("settingsTitle").topLeft(), card.topLeft() + QPointF(16, 26));
    EXPECT_EQ(window.rectOf("settingsTitle").height(), 38);
    const QRectF rows = window.rectOf("settingsRows");
    EXPECT_EQ(rows.topLeft(), card.topLeft() + QPointF(16, 80));
    EXPECT_EQ(rows.width(), 448);
    EXPECT_EQ(card.bottom(), rows.bottom() + 10);
    EXPECT_EQ(window.rectOf("settingsClose"), QRectF(card.right() - 16 - 28, card.top() + 31, 28, 28));

    // The five rows in order, a hairline between each pair; a row without a detail line is 56 high.
    const QString titles[] = {SettingsTexts::shortcutTitle, SettingsTexts::menuBarTitle, SettingsTexts::normalizeTitle,
                              SettingsTexts::qualityTitle, SettingsTexts::sharingTitle};
    qreal y = rows.top();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(rowNames[i]);
        const QRectF row = window.rectOf(rowNames[i]);
        EXPECT_EQ(row.top(), y);
        EXPECT_EQ(row.width(), 448);
        EXPECT_EQ(titleOf(window, rowNames[i]), titles[i]);
        const QQuickItem* detail = WindowHarness::findIn(window.find(rowNames[i]), "rowDetail");
        if (detail->isVisible()) {
            // 14 above and below the title, 4 between it and the detail line.
            EXPECT_EQ(row.height(), 14 + 24 + 4 + detail->height() + 14);
            EXPECT_EQ(window.rectOf(detail).top(), row.top() + 14 + 24 + 4);
        } else {
            EXPECT_EQ(row.height(), 56);
        }
        y = row.bottom() + 1;
    }
    EXPECT_EQ(y, rows.bottom() + 1);

    EXPECT_EQ(titleOf(window, "menuBarRow"), QString("Show in menu\u00A0bar"));
    EXPECT_EQ(detailOf(window, "shortcutRow"), "");
    EXPECT_EQ(valueOf(window, "shortcutRow"), "Ctrl+Alt+R");
    EXPECT_EQ(valueOf(window, "menuBarRow"), "On");
    EXPECT_EQ(detailOf(window, "normalizeRow"), QString("Brings quiet clips\u00A0up."));
    EXPECT_EQ(valueOf(window, "normalizeRow"), "Off");
    EXPECT_EQ(detailOf(window, "qualityRow"), QString("16-bit, 48 kHz WAV and AIFF. MP3 and M4A don\u2019t\u00A0change."));
    EXPECT_EQ(valueOf(window, "qualityRow"), "Standard");
    EXPECT_EQ(detailOf(window, "sharingRow"), QString("Counts only. Never your audio or file\u00A0names."));
    EXPECT_EQ(valueOf(window, "sharingRow"), "On");

    // The scrim dims the paper; the card is stone and its words are the stone's ink.
    const QColor scrim = theme.scrim;
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {5, 740}), blend(QColor(scrim.rgb()), scrim.alphaF(), theme.paper), 3);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, card.topLeft() + QPointF(8, card.height() / 2)), theme.stone, 3);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, card.topLeft() + QPointF(240, 8)), theme.stone, 3);
    // The separator: ink on stone at 16 %.
    const QRectF second = window.rectOf("menuBarRow");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {second.left() + 200, second.top() - 1}), blend(theme.onStone, 0.16, theme.stone), 3);
    // The darkest point of the heading is the stone's ink.
    const QRect title = window.rectOf("settingsTitle").toAlignedRect();
    int darkest = 255;
    for (int x = title.left(); x < title.right(); ++x)
        for (int yy = title.top(); yy < title.bottom(); ++yy) darkest = std::min(darkest, grab.pixelColor(x, yy).lightness());
    EXPECT_LE(std::abs(darkest - theme.onStone.lightness()), 6);
    // Below the card its shadow darkens the scrim; further down it has faded out.
    EXPECT_LT(ViewHarness::pixel(grab, {card.center().x(), card.bottom() + 6}).lightness(),
              ViewHarness::pixel(grab, {card.center().x(), card.bottom() + 45}).lightness());
}

TEST_F(SettingsSheetTest, ClosingByScrimAndCloseButtonButNotByTheCard) {
    Session session = launch();
    WindowHarness& window = *session.window;
    QQuickItem* sheet = open(session);
    ASSERT_NE(sheet, nullptr);
    const QRectF card = window.rectOf(sheet);

    // Inside the card, between the heading and the close button.
    window.click(card.topLeft() + QPointF(300, 40));
    EXPECT_TRUE(session.model->settingsOpen());
    window.click({40, 700});
    EXPECT_FALSE(session.model->settingsOpen());
    EXPECT_EQ(window.find("settingsSheet"), nullptr);

    open(session);
    window.click(centreOf(window, "settingsClose"));
    EXPECT_FALSE(session.model->settingsOpen());
    // Nothing of the sheet is left to take a click.
    EXPECT_FALSE(window.find("settingsLayer")->isVisible());
}

TEST_F(SettingsSheetTest, RowsChangeTheirSettingsWhichSurviveARelaunch) {
    {
        Session session = launch();
        WindowHarness& window = *session.window;
        open(session);
        for (const char* row : {"menuBarRow", "normalizeRow", "qualityRow", "sharingRow"}) window.click(centreOf(window, row));
        EXPECT_TRUE(session.model->settingsOpen());
        EXPECT_FALSE(session.model->showsInMenuBar());
        EXPECT_TRUE(session.model->normalizeOn());
        EXPECT_EQ(session.model->exportQuality(), ExportQuality::studio);
        EXPECT_FALSE(session.counts->sharing());
        EXPECT_EQ(valueOf(window, "menuBarRow"), "Off");
        EXPECT_EQ(valueOf(window, "normalizeRow"), "On");
        EXPECT_EQ(valueOf(window, "sharingRow"), "Off");
        // The quality swaps its word and its line.
        EXPECT_EQ(valueOf(window, "qualityRow"), "Studio");
        EXPECT_EQ(detailOf(window, "qualityRow"),
                  QString("24-bit WAV and AIFF, up to 96 kHz. Bigger files. MP3 and M4A don\u2019t\u00A0change."));
        window.grab("settings-sheet-changed");

        // A new shortcut: Ctrl+Alt+K.
        window.click(centreOf(window, "shortcutRow"));
        ASSERT_TRUE(session.shortcut->isCapturing());
        press(window, Qt::Key_K, keyK, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_FALSE(session.shortcut->isCapturing());
        EXPECT_EQ(valueOf(window, "shortcutRow"), "Ctrl+Alt+K");
    }
    // The next run: a new model, shortcut and counts over the same settings and data folder.
    Session session = launch();
    EXPECT_FALSE(session.model->showsInMenuBar());
    EXPECT_TRUE(session.model->normalizeOn());
    EXPECT_EQ(session.model->exportQuality(), ExportQuality::studio);
    EXPECT_FALSE(session.counts->sharing());
    EXPECT_EQ(keys.held, (FakeHotKeys::Pair{keyK, ctrlAlt}));
    open(session);
    WindowHarness& window = *session.window;
    EXPECT_EQ(valueOf(window, "shortcutRow"), "Ctrl+Alt+K");
    EXPECT_EQ(valueOf(window, "menuBarRow"), "Off");
    EXPECT_EQ(valueOf(window, "normalizeRow"), "On");
    EXPECT_EQ(valueOf(window, "qualityRow"), "Studio");
    EXPECT_EQ(valueOf(window, "sharingRow"), "Off");

    // And back.
    for (const char* row : {"menuBarRow", "normalizeRow", "qualityRow", "sharingRow"}) window.click(centreOf(window, row));
    EXPECT_TRUE(session.model->showsInMenuBar());
    EXPECT_FALSE(session.model->normalizeOn());
    EXPECT_EQ(session.model->exportQuality(), ExportQuality::standard);
    EXPECT_TRUE(session.counts->sharing());
    EXPECT_EQ(defaults->boolValue("showsInMenuBar"), true);
    EXPECT_EQ(defaults->string("exportQuality"), "standard");
}

TEST_F(SettingsSheetTest, WhereTheDesktopPicksTheKeysTheRowShowsItsText) {
    keys.trigger = "Super+F9";
    Session session = launch();
    WindowHarness& window = *session.window;
    open(session);
    EXPECT_EQ(valueOf(window, "shortcutRow"), "Super+F9");
    EXPECT_EQ(detailOf(window, "shortcutRow"), "");
    window.grab("settings-shortcut-desktop-keys");

    // The desktop gives the shortcut up later.
    keys.trigger.reset();
    keys.works = false;
    keys.onStateChange();
    window.settle();
    EXPECT_FALSE(session.shortcut->isAvailable());
    EXPECT_EQ(valueOf(window, "shortcutRow"), "Ctrl+Alt+R");
    EXPECT_EQ(detailOf(window, "shortcutRow"), SettingsTexts::shortcutUnavailable);
    window.grab("settings-shortcut-desktop-gave-up");
}

TEST_F(SettingsSheetTest, CapturingAShortcut) {
    keys.taken.insert({keyJ, ctrlAlt});
    Session session = launch();
    WindowHarness& window = *session.window;
    GlobalShortcut& shortcut = *session.shortcut;
    open(session);
    const qreal plainHeight = window.rectOf("shortcutRow").height();
    EXPECT_EQ(plainHeight, 56);

    // A click starts a capture: the hot key is let go and the row asks for keys.
    window.click(centreOf(window, "shortcutRow"));
    ASSERT_TRUE(shortcut.isCapturing());
    EXPECT_FALSE(keys.held.has_value());
    EXPECT_EQ(valueOf(window, "shortcutRow"), SettingsTexts::pressKeys);
    window.grab("settings-shortcut-capturing");

    struct Case {
        const char* grab;
        int key;
        int keyCode;
        Qt::KeyboardModifiers modifiers;
        bool capturing;
        QString note;
    };
    const Case cases[] = {
        // Keys without Ctrl, Alt or Super are swallowed.
        {"settings-shortcut-plain-key", Qt::Key_K, keyK, Qt::NoModifier, true, ""},
        {"settings-shortcut-reserved", Qt::Key_K, keyK, Qt::ControlModifier, true, "Ctrl+K is taken by macOS and other apps."},
        {"settings-shortcut-in-use", Qt::Key_J, keyJ, Qt::ControlModifier | Qt::AltModifier, false,
         "Ctrl+Alt+J is in use by another app."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grab);
        press(window, c.key, c.keyCode, c.modifiers);
        window.grab(c.grab);
        EXPECT_EQ(shortcut.isCapturing(), c.capturing);
        EXPECT_EQ(detailOf(window, "shortcutRow"), c.note);
        if (!c.note.isEmpty()) {
            // The note makes the row taller: 14 points above and below.
            const QQuickItem* detail = WindowHarness::findIn(window.find("shortcutRow"), "rowDetail");
            EXPECT_EQ(window.rectOf("shortcutRow").height(), 14 + 24 + 4 + detail->height() + 14);
        }
    }
    // The refused combination left the previous shortcut in force.
    EXPECT_EQ(keys.held, (FakeHotKeys::Pair{27, ctrlAlt}));
    EXPECT_EQ(valueOf(window, "shortcutRow"), "Ctrl+Alt+R");

    // A new capture clears the note; Escape ends it without a change.
    window.click(centreOf(window, "shortcutRow"));
    ASSERT_TRUE(shortcut.isCapturing());
    EXPECT_EQ(detailOf(window, "shortcutRow"), "");
    window.grab("settings-shortcut-capturing-again");
    EXPECT_EQ(window.rectOf("shortcutRow").height(), 56);
    press(window, Qt::Key_Escape, 9, Qt::NoModifier);
    EXPECT_FALSE(shortcut.isCapturing());
    EXPECT_EQ(keys.held, (FakeHotKeys::Pair{27, ctrlAlt}));
    EXPECT_TRUE(session.model->settingsOpen());

    // A click on the row during a capture ends it and does not start another.
    clock.advance(1s);
    window.click(centreOf(window, "shortcutRow"));
    ASSERT_TRUE(shortcut.isCapturing());
    window.click(centreOf(window, "shortcutRow"));
    EXPECT_FALSE(shortcut.isCapturing());
    EXPECT_EQ(valueOf(window, "shortcutRow"), "Ctrl+Alt+R");
}

TEST_F(SettingsSheetTest, ClosingTheSheetEndsACapture) {
    Session session = launch();
    WindowHarness& window = *session.window;
    GlobalShortcut& shortcut = *session.shortcut;

    // However the sheet goes (here as Escape does it, through the model), the old shortcut is back.
    open(session);
    window.click(centreOf(window, "shortcutRow"));
    ASSERT_TRUE(shortcut.isCapturing());
    session.model->setSettingsOpen(false);
    window.settle();
    EXPECT_FALSE(shortcut.isCapturing());
    EXPECT_EQ(keys.held, (FakeHotKeys::Pair{27, ctrlAlt}));

    // By a click on the scrim.
    clock.advance(1s);
    open(session);
    window.click(centreOf(window, "shortcutRow"));
    ASSERT_TRUE(shortcut.isCapturing());
    window.click({40, 700});
    EXPECT_FALSE(session.model->settingsOpen());
    EXPECT_FALSE(shortcut.isCapturing());
    EXPECT_EQ(keys.held, (FakeHotKeys::Pair{27, ctrlAlt}));
}

TEST_F(SettingsSheetTest, PressKeysBreathesUnlessMotionIsReduced) {
    Session session = launch();
    WindowHarness& window = *session.window;
    WindowEnvironment* environment = WindowEnvironment::of(&window.window());
    for (const bool reduced : {true, false}) {
        SCOPED_TRACE(reduced ? "reduced" : "full motion");
        environment->setReduceMotion(reduced);
        clock.advance(1s);
        open(session);
        window.click(centreOf(window, "shortcutRow"));
        QQuickItem* text = window.find("pressKeys");
        ASSERT_NE(text, nullptr);
        // Each capture starts faint; under reduced motion it stays at the row's dimmed opacity. The
        // breathing runs on the wall clock, so a loaded machine may have shown a step or two of it.
        const double seconds = text->property("seconds").toDouble();
        EXPECT_LT(seconds, 0.5);
        EXPECT_NEAR(text->opacity(), reduced ? 0.68 : 0.68 * MotionMath::breathingOpacity(seconds), 0.01);
        EXPECT_NEAR(MotionMath::breathingOpacity(0), 0.2, 1e-9);
        QObject* timeline = text->findChild<QObject*>("breathingTimeline");
        ASSERT_NE(timeline, nullptr);
        EXPECT_EQ(timeline->property("running").toBool(), !reduced);
        EXPECT_LE(timeline->property("interval").toInt(), 1000 / 29);
        EXPECT_GE(timeline->property("interval").toInt(), 1000 / 30);
        session.model->setSettingsOpen(false);
        window.settle();
    }
}

TEST_F(SettingsSheetTest, TheDefaultShortcutFollowsTheKeyboardLayout) {
    Session session = launch();
    open(session);
    EXPECT_EQ(valueOf(*session.window, "shortcutRow"), "Ctrl+Alt+R");
    // A layout without "r": the default falls back to the key that types it on the common layouts.
    keys.layout = {{27, QString::fromUtf8("\u043a")}, {45, QString::fromUtf8("\u043b")}};
    keys.onLayoutChange();
    session.window->settle();
    EXPECT_EQ(valueOf(*session.window, "shortcutRow"), QString::fromUtf8("Ctrl+Alt+\u041a"));
    EXPECT_EQ(keys.held, (FakeHotKeys::Pair{27, ctrlAlt}));
}

TEST_F(SettingsSheetTest, UnavailableShortcutSaysSo) {
    Session session = launch(nullptr);
    open(session);
    EXPECT_FALSE(session.shortcut->isAvailable());
    EXPECT_EQ(detailOf(*session.window, "shortcutRow"), SettingsTexts::shortcutUnavailable);
    EXPECT_EQ(SettingsTexts::shortcutUnavailable, QString("Not available on this\u00A0desktop."));
}

TEST_F(SettingsSheetTest, CloseButtonKeepsItsHelpOverTheCard) {
    Session session = launch();
    open(session);
    QQuickItem* close = session.window->find("settingsClose");
    ASSERT_NE(close, nullptr);
    const auto tips = close->findChildren<QQuickItem*>();
    bool found = false;
    for (QQuickItem* item : tips) {
        if (item->property("shownText").isValid()) {
            found = true;
            EXPECT_EQ(item->property("shownText").toString(), "Close (Esc)");
        }
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kiv::test
