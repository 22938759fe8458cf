#include "noting_tray_hooks.h"
#include "support/fake_portal.h"
#include "support/model_fixture.h"
#include "support/private_session_bus.h"

#include "app/global_shortcut.h"
#include "platform/desktop/portal_hot_key_service.h"
#include "shell/menu_bar_controller.h"
#include "support/wait_until.h"
#include "views/texts/settings_texts.h"

#include <QCoreApplication>
#include <QDBusObjectPath>

namespace kiv::test {
namespace {

using State = PortalHotKeyService::State;

constexpr int ctrlShift = RecordShortcut::ctrl | RecordShortcut::shift;
constexpr int keyO = 32;  // types "o" on the US layout

// The application on a bus of the test's own, with the desktop's portal played by the test: the
// global shortcut and the tray controller as the application makes them, over a real model.
class PortalHotKeyTest : public ModelTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning());
        ASSERT_TRUE(app.isConnected());
        model = makeModel({});
    }

    // The portal answers as told; none when `answers` is empty (no portal on the bus at all).
    void startPortal(std::optional<FakePortal::Answers> answers = FakePortal::Answers{}) {
        if (!answers) return;
        portal = std::make_unique<FakePortal>(bus.connect("portal"), *answers);
        ASSERT_TRUE(portal->isRegistered());
    }

    void startShortcut() {
        service = std::make_unique<PortalHotKeyService>(app);
        shortcut = std::make_unique<GlobalShortcut>(service.get(), *defaults, clock);
        controller = std::make_unique<MenuBarController>(*shortcut, hooks(), clock);
        controller->attach(*model, nullptr);
    }

    bool settled() {
        return waitUntil([&] { return service->state() != State::asking && service->state() != State::idle; });
    }

    // The portal's Activated has been handled once the application's connection has answered a
    // later call from the portal (the bus keeps one sender's messages in order) and the queued
    // hand-overs have run.
    void activateAndFlush(const QString& session, const QString& id = QStringLiteral("record")) {
        portal->activate(session, id);
        QDBusMessage ping =
            QDBusMessage::createMethodCall(app.baseService(), "/", "org.freedesktop.DBus.Peer", "Ping");
        ASSERT_EQ(QDBusConnection(QStringLiteral("portal")).call(ping, QDBus::Block, 5000).type(),
                  QDBusMessage::ReplyMessage);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    MenuBarController::Hooks hooks() { return notingTrayHooks(calls, clock, *model); }

    PrivateSessionBus bus;
    QDBusConnection app = bus.connect("app");
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<PortalHotKeyService> service;
    std::unique_ptr<GlobalShortcut> shortcut;
    std::unique_ptr<MenuBarController> controller;
    QStringList calls;
};

TEST_F(PortalHotKeyTest, TheBoundShortcutStartsAndStopsATakeAndShowsTheDesktopsKeys) {
    startPortal();
    startShortcut();
    EXPECT_TRUE(shortcut->isAvailable());  // while the portal is asked
    ASSERT_TRUE(settled());
    ASSERT_EQ(service->state(), State::bound);

    // One session, one shortcut: our id, what it does, and Ctrl+Alt with the key that types "r".
    ASSERT_EQ(portal->sessions.size(), 1);
    EXPECT_EQ(service->sessionHandle(), portal->sessions.front());
    ASSERT_EQ(portal->bound.size(), 1);
    ASSERT_EQ(portal->bound.front().size(), 1);
    const PortalShortcut& asked = portal->bound.front().front();
    EXPECT_EQ(asked.id, "record");
    EXPECT_EQ(asked.properties.value("description").toString(), "Start or stop recording");
    EXPECT_EQ(asked.properties.value("preferred_trigger").toString(), "CTRL+ALT+r");

    // The desktop picked the keys: its words are the shortcut's text.
    EXPECT_TRUE(shortcut->isAvailable());
    EXPECT_EQ(shortcut->inForceText(), "Super+F9");
    EXPECT_EQ(SettingsTexts::shortcutDetail(shortcut->noteText(), shortcut->isAvailable(), false), "");

    portal->activate(service->sessionHandle());
    ASSERT_TRUE(waitUntil([&] { return model->take().isRecording(); }));
    portal->activate(service->sessionHandle());
    ASSERT_TRUE(waitUntil([&] { return !model->take().isRecording(); }));
    EXPECT_EQ(calls, (QStringList{"start shortcut", "stop"}));

    // The desktop's keys change later: the text follows.
    SignalCount texts(shortcut.get(), &GlobalShortcut::textChanged);
    portal->changeTrigger(service->sessionHandle(), "Ctrl+Shift+F8");
    ASSERT_TRUE(waitUntil([&] { return shortcut->inForceText() == "Ctrl+Shift+F8"; }));
    EXPECT_GE(texts.count(), 1);
}

TEST_F(PortalHotKeyTest, OnlyThePortalsSignalsAboutOurSessionAndShortcutArePresses) {
    startPortal();
    startShortcut();
    ASSERT_TRUE(settled());
    const QString session = service->sessionHandle();

    // Another client on the bus sends the portal's signal with our session and id.
    QDBusConnection other = bus.connect("other");
    QDBusMessage forged = QDBusMessage::createSignal(PortalHotKeyService::portalPath,
                                                     PortalHotKeyService::shortcutsInterface, "Activated");
    forged << QVariant::fromValue(QDBusObjectPath(session)) << QStringLiteral("record") << qulonglong(1) << QVariantMap{};
    ASSERT_TRUE(other.send(forged));
    // The portal itself, about another session or another shortcut.
    activateAndFlush(session + "x");
    activateAndFlush("/org/freedesktop/portal/desktop/session/1_99/other");
    activateAndFlush(session, "stop");
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(model->take().isRecording());

    activateAndFlush(session);
    EXPECT_EQ(calls, QStringList{"start shortcut"});
}

TEST_F(PortalHotKeyTest, APortalThatRefusesOrIsMissingLeavesTheShortcutUnavailable) {
    struct Case {
        const char* name;
        std::optional<FakePortal::Answers> answers;
        State state;
    };
    const auto answers = [](auto change) {
        FakePortal::Answers given;
        change(given);
        return std::optional(given);
    };
    const Case cases[] = {
        {"session cancelled", answers([](auto& a) { a.createSession = 1; }), State::refused},
        {"session failed", answers([](auto& a) { a.createSession = 2; }), State::refused},
        {"binding cancelled", answers([](auto& a) { a.bindShortcuts = 1; }), State::refused},
        {"binding failed", answers([](auto& a) { a.bindShortcuts = 2; }), State::refused},
        {"ours not bound", answers([](auto& a) { a.bindsOurs = false; }), State::refused},
        {"portal without the interface", answers([](auto& a) { a.hasGlobalShortcuts = false; }), State::absent},
        {"no portal", std::nullopt, State::absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        shortcut.reset();
        service.reset();
        portal.reset();
        calls.clear();
        startPortal(c.answers);
        startShortcut();
        ASSERT_TRUE(settled());
        EXPECT_EQ(service->state(), c.state);
        EXPECT_FALSE(shortcut->isAvailable());
        EXPECT_EQ(SettingsTexts::shortcutDetail(shortcut->noteText(), shortcut->isAvailable(), false),
                  SettingsTexts::shortcutUnavailable);
        EXPECT_EQ(shortcut->inForceText(), "Ctrl+Alt+R");
        // A refused session is given back.
        if (portal && c.state == State::refused && !portal->sessions.isEmpty() && c.answers->createSession == 0) {
            EXPECT_TRUE(waitUntil([&] { return portal->closedSessions == portal->sessions; }));
        }
        if (portal && !portal->sessions.isEmpty()) activateAndFlush(portal->sessions.back());
        EXPECT_TRUE(calls.isEmpty());
    }
}

TEST_F(PortalHotKeyTest, ASessionTheDesktopEndsOrAPortalThatQuitsLeavesItUnavailable) {
    for (const bool quits : {false, true}) {
        SCOPED_TRACE(quits ? "portal quits" : "session closed");
        controller.reset();
        shortcut.reset();
        service.reset();
        portal.reset();
        startPortal();
        startShortcut();
        ASSERT_TRUE(settled());
        ASSERT_TRUE(shortcut->isAvailable());
        if (quits) {
            portal->quit();
        } else {
            portal->closeSession(service->sessionHandle());
        }
        ASSERT_TRUE(waitUntil([&] { return !shortcut->isAvailable(); }));
        EXPECT_EQ(service->state(), State::refused);
        EXPECT_EQ(shortcut->inForceText(), "Ctrl+Alt+R");
    }
}

TEST_F(PortalHotKeyTest, ACapturedCombinationIsAskedForInANewSession) {
    startPortal();
    startShortcut();
    ASSERT_TRUE(settled());
    const QString first = service->sessionHandle();

    // While capturing, the desktop's keys do not record.
    shortcut->toggleCapture();
    activateAndFlush(first);
    EXPECT_TRUE(calls.isEmpty());

    portal->answers.trigger = "Ctrl+Shift+O";
    EXPECT_TRUE(shortcut->captureKey(true, keyO, ctrlShift));
    EXPECT_FALSE(shortcut->isCapturing());
    ASSERT_TRUE(waitUntil([&] { return portal->sessions.size() == 2 && service->state() == State::bound; }));
    EXPECT_EQ(portal->closedSessions, QStringList{first});
    EXPECT_EQ(portal->bound.back().front().properties.value("preferred_trigger").toString(), "CTRL+SHIFT+o");
    EXPECT_EQ(shortcut->chosen(), (RecordShortcut{keyO, ctrlShift}));
    EXPECT_EQ(shortcut->inForceText(), "Ctrl+Shift+O");

    // The old session's presses are gone with it; the new one's start a take.
    activateAndFlush(first);
    EXPECT_TRUE(calls.isEmpty());
    activateAndFlush(service->sessionHandle());
    EXPECT_EQ(calls, QStringList{"start shortcut"});

    // Cancelling a capture keeps the session the desktop holds.
    shortcut->toggleCapture();
    shortcut->cancelCapture();
    EXPECT_EQ(portal->sessions.size(), 2);
    EXPECT_TRUE(shortcut->isAvailable());
}

TEST(PortalHotKeyService, IsUsedOnWaylandOnlyAndNamesKeysInTheShortcutsFormat) {
    // The tests run on X11, where the key grab stands in.
    EXPECT_EQ(PortalHotKeyService::forApplication(), nullptr);

    PortalHotKeyService service(QDBusConnection(QStringLiteral("unconnected")));
    struct Case { std::uint32_t keyCode; std::uint32_t modifiers; const char* trigger; };
    const Case cases[] = {
        {27, HotKeyService::ctrl | HotKeyService::alt, "CTRL+ALT+r"},
        {65, HotKeyService::super, "LOGO+space"},
        {71, HotKeyService::shift | HotKeyService::ctrl | HotKeyService::alt | HotKeyService::super,
         "CTRL+ALT+SHIFT+LOGO+F5"},
        {36, HotKeyService::ctrl, "CTRL+Return"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        EXPECT_EQ(service.preferredTrigger(c.keyCode, c.modifiers), QString::fromLatin1(c.trigger));
    }
    EXPECT_EQ(service.keyCodeForCharacter("r"), 27u);
    EXPECT_EQ(service.keyText(27), "r");
    EXPECT_EQ(service.keyText(36), std::nullopt);
}

}  // namespace
}  // namespace kiv::test
