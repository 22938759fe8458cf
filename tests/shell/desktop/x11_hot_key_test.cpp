#include "app/global_shortcut.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/x11_hot_key_service.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "support/x_server.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using test::OtherXClient;

constexpr std::uint8_t keyR = 27;      // types "r" on the US layout
constexpr std::uint8_t keyO = 32;      // types "r" on Dvorak
constexpr std::uint8_t keyK = 45;
constexpr std::uint8_t capsLock = 66;
constexpr std::uint32_t ctrlAlt = HotKeyService::ctrl | HotKeyService::alt;
constexpr std::uint32_t ctrlShift = HotKeyService::ctrl | HotKeyService::shift;

// Sets the X server's keyboard layout as a person's desktop does, from another client.
bool setLayout(const QString& layout, const QString& variant = {}) {
    QStringList arguments{"-layout", layout};
    if (!variant.isEmpty()) arguments << "-variant" << variant;
    return QProcess::execute("setxkbmap", arguments) == 0;
}

class X11HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = X11HotKeyService::forApplication();
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(other.isConnected());
        service->onPress = [this] { ++presses; };
        service->onLayoutChange = [this] { ++layoutChanges; };
    }
    // Types the combination from the other client and waits for the press count to reach `count`:
    // the events come in order, so every earlier key has been seen by then.
    bool typedPressReaches(std::uint8_t keyCode, std::initializer_list<std::uint8_t> modifiers, int count) {
        other.type(keyCode, modifiers);
        return test::waitUntil([&] { return presses >= count; }) && presses == count;
    }

    std::unique_ptr<X11HotKeyService> service;
    OtherXClient other;
    int presses = 0;
    int layoutChanges = 0;
};

TEST_F(X11HotKeyTest, AGrabbedCombinationFiresFromAnyClientWhateverTheLocks) {
    ASSERT_EQ(service->registerHotKey(keyR, ctrlAlt), 0);
    EXPECT_TRUE(typedPressReaches(keyR, {OtherXClient::controlL, OtherXClient::altL}, 1));

    // The same key without the modifiers or with one more is not the shortcut.
    other.type(keyR, {});
    other.type(keyR, {OtherXClient::controlL});
    other.type(keyR, {OtherXClient::controlL, OtherXClient::altL, OtherXClient::shiftL});
    EXPECT_TRUE(typedPressReaches(keyR, {OtherXClient::altL, OtherXClient::controlL}, 2));

    // Caps Lock on.
    other.type(capsLock, {});
    EXPECT_TRUE(typedPressReaches(keyR, {OtherXClient::controlL, OtherXClient::altL}, 3));
    other.type(capsLock, {});

    // A held key repeats: one press all the same.
    other.key(OtherXClient::controlL, true);
    other.key(OtherXClient::altL, true);
    for (int i = 0; i < 3; ++i) other.key(keyR, true);
    other.key(keyR, false);
    other.key(OtherXClient::altL, false);
    other.key(OtherXClient::controlL, false);
    EXPECT_TRUE(typedPressReaches(keyR, {OtherXClient::controlL, OtherXClient::altL}, 5));

    // Released: the combination reaches whoever has the focus again.
    service->unregisterHotKey();
    EXPECT_TRUE(other.grabKey(keyR, OtherXClient::controlMask | OtherXClient::altMask));
}

TEST_F(X11HotKeyTest, ACombinationAnotherClientGrabbedFirstIsRefusedAndNothingOfItIsHeld) {
    ASSERT_TRUE(other.grabKey(keyK, OtherXClient::controlMask | OtherXClient::shiftMask | 2 /* Caps Lock */));
    EXPECT_EQ(service->registerHotKey(keyK, ctrlShift), HotKeyService::inUse);
    // The variants that were free are given back.
    EXPECT_TRUE(other.grabKey(keyK, OtherXClient::controlMask | OtherXClient::shiftMask));
    // And the hot key that was held before the attempt is gone too: registering replaces.
    EXPECT_EQ(service->registerHotKey(keyR, ctrlAlt), 0);
    EXPECT_TRUE(typedPressReaches(keyR, {OtherXClient::controlL, OtherXClient::altL}, 1));
}

TEST_F(X11HotKeyTest, KeyTextsComeFromTheLayout) {
    EXPECT_EQ(service->keyText(keyR), "r");
    EXPECT_EQ(service->keyText(keyK), "k");
    EXPECT_EQ(service->keyText(10), "1");
    EXPECT_EQ(service->keyText(9), std::nullopt);    // Escape types nothing printable
    EXPECT_EQ(service->keyText(65), std::nullopt);   // nor does Space
    EXPECT_EQ(service->keyText(300), std::nullopt);
    EXPECT_EQ(service->keyCodeForCharacter("r"), keyR);
    EXPECT_EQ(service->keyCodeForCharacter("R"), std::nullopt);  // needs Shift
}

class GlobalShortcutOnX11 : public X11HotKeyTest {
protected:
    std::unique_ptr<GlobalShortcut> makeShortcut() {
        auto shortcut = std::make_unique<GlobalShortcut>(service.get(), defaults, clock);
        shortcut->onPress = [this] { ++presses; };
        shortcut->start();
        return shortcut;
    }

    test::ScratchDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    ManualClock clock;
};

TEST_F(GlobalShortcutOnX11, TheDefaultFollowsTheLayoutsKeyForR) {
    const std::shared_ptr<void> restore(nullptr, [](void*) { setLayout("us"); });
    auto shortcut = makeShortcut();
    ASSERT_TRUE(shortcut->isAvailable());
    EXPECT_EQ(shortcut->inForceText(), "Ctrl+Alt+R");
    EXPECT_TRUE(typedPressReaches(keyR, {OtherXClient::controlL, OtherXClient::altL}, 1));

    ASSERT_TRUE(setLayout("us", "dvorak"));
    ASSERT_TRUE(test::waitUntil([&] { return shortcut->layoutGeneration() >= 1; }));
    EXPECT_EQ(shortcut->defaultShortcut(), (RecordShortcut{keyO, RecordShortcut::defaultModifiers}));
    EXPECT_EQ(shortcut->inForceText(), "Ctrl+Alt+R");
    other.type(keyR, {OtherXClient::controlL, OtherXClient::altL});  // types "p" now
    EXPECT_TRUE(typedPressReaches(keyO, {OtherXClient::controlL, OtherXClient::altL}, 2));

    // A layout without "r": the key where it usually sits.
    const int generation = shortcut->layoutGeneration();
    ASSERT_TRUE(setLayout("ru"));
    ASSERT_TRUE(test::waitUntil([&] { return shortcut->layoutGeneration() > generation; }));
    EXPECT_EQ(shortcut->defaultShortcut().keyCode, RecordShortcut::fallbackKeyCode);
    EXPECT_EQ(shortcut->inForceText(), "Ctrl+Alt+К");
    EXPECT_TRUE(typedPressReaches(keyR, {OtherXClient::controlL, OtherXClient::altL}, 3));
}

TEST_F(GlobalShortcutOnX11, ACapturedCombinationHeldByAnotherClientIsRefusedWithTheNote) {
    auto shortcut = makeShortcut();
    ASSERT_TRUE(other.grabKey(keyK, OtherXClient::controlMask | OtherXClient::shiftMask));
    shortcut->toggleCapture();
    EXPECT_TRUE(shortcut->captureKey(true, keyK, RecordShortcut::ctrl | RecordShortcut::shift));
    EXPECT_EQ(shortcut->note(), "Ctrl+Shift+K is in use by another app.");
    EXPECT_EQ(shortcut->chosen(), std::nullopt);
    EXPECT_TRUE(shortcut->isAvailable());
    EXPECT_FALSE(defaults.contains(GlobalShortcut::defaultsKey));
    // The shortcut in force before the attempt works again.
    EXPECT_TRUE(typedPressReaches(keyR, {OtherXClient::controlL, OtherXClient::altL}, 1));
}

TEST_F(GlobalShortcutOnX11, TheStoredChoiceIsHeldAgainAfterARelaunch) {
    {
        auto shortcut = makeShortcut();
        shortcut->toggleCapture();
        EXPECT_TRUE(shortcut->captureKey(true, keyK, RecordShortcut::ctrl | RecordShortcut::shift));
        EXPECT_EQ(shortcut->chosen(), (RecordShortcut{keyK, RecordShortcut::ctrl | RecordShortcut::shift}));
    }
    // Gone with its object: another client may take it.
    EXPECT_TRUE(other.grabKey(keyR, OtherXClient::controlMask | OtherXClient::altMask));

    UserDefaults relaunched(defaults.filePath());
    GlobalShortcut shortcut(service.get(), relaunched, clock);
    shortcut.onPress = [this] { ++presses; };
    shortcut.start();
    EXPECT_EQ(shortcut.inForceText(), "Ctrl+Shift+K");
    EXPECT_TRUE(typedPressReaches(keyK, {OtherXClient::controlL, OtherXClient::shiftL}, 1));
}

}  // namespace
}  // namespace kiv
