/*
 * Checks how the record shortcut is chosen, held system-wide, named, stored and captured, against
 * a fake key service and a manual clock. Without a stored choice the shortcut follows the key that
 * types r, while a chosen one stays on its key code through layout switches. A capture lets go of
 * the held combination, takes keys through captureKey() and ends by holding either the new choice
 * or the one in force before. hotKeys.held shows what the service holds at each moment, and
 * start() comes before any other use.
 */
#include "app/global_shortcut.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/hot_key_service.h"
#include "support/fake_hot_keys.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>


namespace kiv {
namespace {

using namespace std::chrono_literals;

using test::FakeHotKeys;

constexpr int ctrlAlt = RecordShortcut::ctrl | RecordShortcut::alt;
// Appears as 768 in the stored JSON below, where a shortcut is kept as its key code and its
// modifier bits.
constexpr int ctrlShift = RecordShortcut::ctrl | RecordShortcut::shift;

class GlobalShortcutTest : public ::testing::Test {
protected:
    // Takes a pointer because nullptr is a case of its own: no system-wide keys at all. The
    // shortcut comes back already started.
    std::unique_ptr<GlobalShortcut> make(HotKeyService* service) {
        auto shortcut = std::make_unique<GlobalShortcut>(service, defaults, clock);
        shortcut->start();
        return shortcut;
    }
    // The usual case, on the fixture's fake, which must outlive the shortcut made here.
    std::unique_ptr<GlobalShortcut> make() { return make(&hotKeys); }

    test::ScratchDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    ManualClock clock;
    FakeHotKeys hotKeys;
};

TEST_F(GlobalShortcutTest, DefaultIsCtrlAltAndTheKeyThatTypesR) {
    auto shortcut = make();
    EXPECT_TRUE(shortcut->isAvailable());
    EXPECT_EQ(shortcut->chosen(), std::nullopt);
    // Key code 27 types r on the starting layout. On Dvorak r sits on 32, so the held key moves
    // there while the text stays Ctrl+Alt+R.
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(27, ctrlAlt));
    EXPECT_EQ(shortcut->inForceText(), "Ctrl+Alt+R");

    QSignalSpy generations(shortcut.get(), &GlobalShortcut::layoutGenerationChanged);
    hotKeys.switchLayout(FakeHotKeys::dvorak());
    // Goes up by one per layout switch, with one signal, which tells observers that key names may
    // have changed.
    EXPECT_EQ(shortcut->layoutGeneration(), 1);
    EXPECT_EQ(generations.count(), 1);
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(32, ctrlAlt));
    EXPECT_EQ(shortcut->inForceText(), "Ctrl+Alt+R");

    // No key types "r": the key where it usually sits.
    hotKeys.switchLayout(FakeHotKeys::withoutR());
    EXPECT_EQ(shortcut->layoutGeneration(), 2);
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(27, ctrlAlt));
    // The last letter is a Cyrillic К, which key 27 types on this layout, and not the Latin one.
    EXPECT_EQ(shortcut->inForceText(), "Ctrl+Alt+К");
}

TEST_F(GlobalShortcutTest, AChosenShortcutStaysOnItsKeyAcrossLayouts) {
    // Stored before make(), so that it is there when the shortcut starts. Code 45 types k on the
    // first layout and t on Dvorak.
    defaults.setData(GlobalShortcut::defaultsKey, R"({"keyCode":45,"modifiers":768})");
    auto shortcut = make();
    EXPECT_EQ(shortcut->chosen(), (RecordShortcut{45, ctrlShift}));
    EXPECT_EQ(shortcut->inForceText(), "Ctrl+Shift+K");
    hotKeys.switchLayout(FakeHotKeys::dvorak());
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(45, ctrlShift));
    EXPECT_EQ(shortcut->inForceText(), "Ctrl+Shift+T");  // the same key, named as the layout types it
}

TEST_F(GlobalShortcutTest, PressesArriveAfterTheEventThatCarriedThem) {
    auto shortcut = make();
    int presses = 0;
    shortcut->onPress = [&] { ++presses; };
    // Plays the service's own callback. The shortcut passes the press on through the event queue,
    // so the count stays 0 until events are processed.
    hotKeys.onPress();
    EXPECT_EQ(presses, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 1);
}

TEST_F(GlobalShortcutTest, DisplayTexts) {
    struct Case { int keyCode; int modifiers; QString text; };
    // Modifiers come out in the order Ctrl, Alt, Shift, Super. Named keys have fixed texts,
    // letters come from the layout, and a key that types nothing falls back to its number, as in
    // Key 200.
    const Case cases[] = {
        {27, ctrlAlt, "Ctrl+Alt+R"},
        // The desktop's order, whatever the order of pressing.
        {KeyCode::f5, RecordShortcut::shift | RecordShortcut::ctrl, "Ctrl+Shift+F5"},
        {KeyCode::space, RecordShortcut::super | RecordShortcut::shift | RecordShortcut::alt | RecordShortcut::ctrl,
         "Ctrl+Alt+Shift+Super+Space"},
        {KeyCode::escape, RecordShortcut::alt, "Alt+Esc"},
        {KeyCode::deleteKey, ctrlAlt, "Ctrl+Alt+Del"},
        {KeyCode::returnKey, RecordShortcut::ctrl, "Ctrl+Return"},
        {KeyCode::left, RecordShortcut::super, "Super+Left"},
        {KeyCode::pageDown, RecordShortcut::ctrl, "Ctrl+PgDown"},
        {KeyCode::f15, RecordShortcut::alt, "Alt+F15"},
        {KeyCode::f12, ctrlAlt, "Ctrl+Alt+F12"},
        {24, ctrlShift, "Ctrl+Shift+Q"},
        {200, ctrlAlt, "Ctrl+Alt+Key 200"},  // types nothing
    };
    // The member function looks letters up in the current layout, so 27 gives R and 24 gives Q
    // here.
    auto shortcut = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(shortcut->displayText({c.keyCode, c.modifiers}), c.text);
    }
    // The static function takes the lookup as an argument. The typed é comes out as a capital,
    // like the letters above.
    const auto typed = [](int) { return std::optional<QString>("é"); };
    EXPECT_EQ(RecordShortcut::displayText(30, ctrlAlt, typed), "Ctrl+Alt+É");
}

TEST_F(GlobalShortcutTest, ReservedCombinations) {
    constexpr int ctrl = RecordShortcut::ctrl, alt = RecordShortcut::alt, shift = RecordShortcut::shift,
                  super = RecordShortcut::super;
    struct Case { int keyCode; int modifiers; bool reserved; };
    // In these rows Ctrl alone, Alt alone, Alt+Shift and combinations with Super are reserved.
    // Ctrl+Alt is reserved key by key, so Ctrl+Alt+R stays free, and adding Shift to Ctrl+Alt+Del
    // makes that free too. f1 + 3 is F4, as the codes run on without a gap there.
    const Case cases[] = {
        // Every application's own keys, window switching and closing, layout switching, the desktop's key.
        {24, ctrl, true}, {KeyCode::tab, alt, true}, {KeyCode::f1 + 3, alt, true}, {27, alt | shift, true},
        {27, super, true}, {27, super | alt, true}, {27, super | ctrl | shift, true},
        {KeyCode::deleteKey, ctrl | alt, true}, {KeyCode::backspace, ctrl | alt, true}, {KeyCode::t, ctrl | alt, true},
        {KeyCode::l, ctrl | alt, true}, {KeyCode::d, ctrl | alt, true}, {KeyCode::tab, ctrl | alt, true},
        {KeyCode::escape, ctrl | alt, true}, {KeyCode::left, ctrl | alt, true}, {KeyCode::right, ctrl | alt, true},
        {KeyCode::up, ctrl | alt, true}, {KeyCode::down, ctrl | alt, true}, {KeyCode::print, ctrl | alt, true},
        {KeyCode::print, ctrl | shift, true}, {KeyCode::f1, ctrl | alt, true}, {KeyCode::f5, ctrl | alt, true},
        {KeyCode::f10, ctrl | alt, true}, {KeyCode::f11, ctrl | alt, true}, {KeyCode::f12, ctrl | alt, true},
        // Free.
        {27, ctrl | alt, false}, {27, ctrl | shift, false}, {27, ctrl | alt | shift, false},
        {KeyCode::t, ctrl | shift, false}, {KeyCode::deleteKey, ctrl | alt | shift, false},
        {KeyCode::f13, ctrl | alt, false}, {KeyCode::print, ctrl | alt | shift, false}, {KeyCode::space, ctrl | alt, false},
    };
    for (const auto& c : cases) {
        // An empty lookup will do, as this text just names the case when it fails.
        SCOPED_TRACE(RecordShortcut::displayText(c.keyCode, c.modifiers, {}).toStdString());
        EXPECT_EQ(RecordShortcut::isReserved(c.keyCode, c.modifiers), c.reserved);
    }
}

TEST_F(GlobalShortcutTest, CapturingIgnoresKeysWithoutCtrlAltOrSuperAndRefusesReservedOnes) {
    auto shortcut = make();
    shortcut->toggleCapture();
    ASSERT_TRUE(shortcut->isCapturing());
    // The combination is released for the capture; while held, a press of it would go to the
    // service and not to captureKey().
    EXPECT_EQ(hotKeys.held, std::nullopt);

    // The first argument is true for a key and false for a click, and the result tells whether the
    // event was consumed. Plain and Shift-only keys are consumed without effect: no note, and the
    // capture goes on.
    EXPECT_TRUE(shortcut->captureKey(true, 45, 0));
    EXPECT_TRUE(shortcut->captureKey(true, 45, RecordShortcut::shift));
    EXPECT_TRUE(shortcut->isCapturing());
    EXPECT_EQ(shortcut->note(), std::nullopt);

    // A reserved combination is consumed too, but leaves a note and keeps the capture open for
    // another try.
    EXPECT_TRUE(shortcut->captureKey(true, KeyCode::t, ctrlAlt));
    EXPECT_EQ(shortcut->note(), "Ctrl+Alt+T is taken by macOS and other apps.");
    EXPECT_TRUE(shortcut->captureKey(true, 45, RecordShortcut::super));
    EXPECT_EQ(shortcut->note(), "Super+K is taken by macOS and other apps.");
    EXPECT_TRUE(shortcut->isCapturing());
    // Nothing is held or stored until a combination is accepted, so a refused one can't replace
    // the choice.
    EXPECT_EQ(hotKeys.held, std::nullopt);
    EXPECT_FALSE(defaults.contains(GlobalShortcut::defaultsKey));

    // Escape ends the capture and holds the shortcut in force again.
    EXPECT_TRUE(shortcut->captureKey(true, KeyCode::escape, 0));
    EXPECT_FALSE(shortcut->isCapturing());
    EXPECT_EQ(shortcut->note(), std::nullopt);
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(27, ctrlAlt));
}

TEST_F(GlobalShortcutTest, AClickEndsTheCaptureAndTheSameClickDoesNotStartAnother) {
    auto shortcut = make();
    shortcut->toggleCapture();
    EXPECT_FALSE(shortcut->captureKey(false, 0, 0));  // the click goes on to its target
    EXPECT_FALSE(shortcut->isCapturing());
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(27, ctrlAlt));

    // A click on the shortcut button both ends the capture and triggers the button.
    // toggleCapture() is therefore ignored up to and including 600 ms after the click, and works
    // again at 601.
    clock.advance(600ms);
    shortcut->toggleCapture();  // the shortcut button's own action for that click
    EXPECT_FALSE(shortcut->isCapturing());
    clock.advance(1ms);
    shortcut->toggleCapture();
    EXPECT_TRUE(shortcut->isCapturing());
    shortcut->toggleCapture();  // a second press of the button cancels
    EXPECT_FALSE(shortcut->isCapturing());
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(27, ctrlAlt));
}

TEST_F(GlobalShortcutTest, ANewShortcutIsHeldStoredAndReadAtTheNextLaunch) {
    {
        auto shortcut = make();
        QSignalSpy chosen(shortcut.get(), &GlobalShortcut::chosenChanged);
        shortcut->toggleCapture();
        // Accepting a key does everything in this one call: the capture ends, the choice is held
        // and signalled once, and the entry is stored.
        EXPECT_TRUE(shortcut->captureKey(true, 45, ctrlShift));
        EXPECT_FALSE(shortcut->isCapturing());
        EXPECT_TRUE(shortcut->isAvailable());
        EXPECT_EQ(shortcut->chosen(), (RecordShortcut{45, ctrlShift}));
        EXPECT_EQ(chosen.count(), 1);
        EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(45, ctrlShift));
        // Compared byte for byte, so the order of the members and the lack of spaces are part of
        // the stored format.
        EXPECT_EQ(defaults.data(GlobalShortcut::defaultsKey), QByteArray(R"({"keyCode":45,"modifiers":768})"));
    }
    // The next launch, on the file as written, with another layout.
    UserDefaults relaunched(defaults.filePath());
    // On Dvorak the default would be held on 32, so finding 45 below shows that the choice came
    // from the file.
    hotKeys.layout = FakeHotKeys::dvorak();
    GlobalShortcut shortcut(&hotKeys, relaunched, clock);
    shortcut.start();
    EXPECT_EQ(shortcut.chosen(), (RecordShortcut{45, ctrlShift}));
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(45, ctrlShift));

    // Pressing the default stores nothing: the shortcut follows the layout again.
    shortcut.toggleCapture();
    // Code 32 with Ctrl+Alt is the default on Dvorak, so it counts as no choice and the stored
    // entry is removed. Kept as a choice, it would stay on 32 after the switch below instead of
    // going back to 27.
    EXPECT_TRUE(shortcut.captureKey(true, 32, ctrlAlt));
    EXPECT_EQ(shortcut.chosen(), std::nullopt);
    EXPECT_FALSE(relaunched.contains(GlobalShortcut::defaultsKey));
    hotKeys.switchLayout(FakeHotKeys::qwerty());
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(27, ctrlAlt));
}

TEST_F(GlobalShortcutTest, TheOldShortcutPressedDuringACaptureIsTakenAsTheChoice) {
    defaults.setData(GlobalShortcut::defaultsKey, R"({"keyCode":45,"modifiers":768})");
    auto shortcut = make();
    int presses = 0;
    shortcut->onPress = [&] { ++presses; };
    shortcut->toggleCapture();
    // Works because the capture has released this combination: it comes in as a captured key, is
    // held again, and doesn't reach onPress even after the event queue has run.
    EXPECT_TRUE(shortcut->captureKey(true, 45, ctrlShift));
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(shortcut->note(), std::nullopt);
    EXPECT_EQ(shortcut->chosen(), (RecordShortcut{45, ctrlShift}));
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(45, ctrlShift));
}

TEST_F(GlobalShortcutTest, ACombinationHeldByAnotherClientIsRefused) {
    defaults.setData(GlobalShortcut::defaultsKey, R"({"keyCode":28,"modifiers":768})");
    // The fake refuses to hold what is in this set, as if another client had it.
    hotKeys.taken.insert({45, ctrlShift});
    auto shortcut = make();
    shortcut->toggleCapture();
    // The new combination is tried and refused, and the old one on key 28 is held again. Unlike a
    // reserved combination, this ends the capture. The stored entry keeps its bytes.
    EXPECT_TRUE(shortcut->captureKey(true, 45, ctrlShift));
    EXPECT_FALSE(shortcut->isCapturing());
    EXPECT_EQ(shortcut->note(), "Ctrl+Shift+K is in use by another app.");
    EXPECT_EQ(shortcut->chosen(), (RecordShortcut{28, ctrlShift}));
    EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(28, ctrlShift));
    EXPECT_TRUE(shortcut->isAvailable());
    EXPECT_EQ(defaults.data(GlobalShortcut::defaultsKey), QByteArray(R"({"keyCode":28,"modifiers":768})"));
}

TEST_F(GlobalShortcutTest, StoredDataThatDoesNotDecodeLeavesTheDefaultAndStays) {
    // 4294967341 is 2^32 + 45: cut down to 32 bits it would pass for key 45, so the range has to
    // be checked before narrowing. In the same way 45.5 and the string "45" must not be turned
    // into 45.
    const QByteArray cases[] = {
        "not json",
        R"(["keyCode", 45])",
        R"({"keyCode":"45","modifiers":768})",
        R"({"keyCode":45.5,"modifiers":768})",
        R"({"keyCode":45})",
        R"({"keyCode":4294967341,"modifiers":768})",   // does not fit 32 bits
        R"({"keyCode":45,"modifiers":-768})",
        R"({"keyCode":45,"modifiers":65536})",         // not a modifier bit
        R"({"keyCode":3,"modifiers":768})",            // below the X server's key codes
    };
    for (const QByteArray& data : cases) {
        SCOPED_TRACE(data.toStdString());
        defaults.setData(GlobalShortcut::defaultsKey, data);
        auto shortcut = make();
        EXPECT_EQ(shortcut->chosen(), std::nullopt);
        EXPECT_EQ(hotKeys.held, FakeHotKeys::Pair(27, ctrlAlt));
        // Falling back to the default is not a choice, so nothing is written over the entry.
        EXPECT_EQ(defaults.data(GlobalShortcut::defaultsKey), data);
    }
    // Members beyond the two are no obstacle.
    defaults.setData(GlobalShortcut::defaultsKey, R"({"modifiers":768,"keyCode":45,"extra":true})");
    EXPECT_EQ(make()->chosen(), (RecordShortcut{45, ctrlShift}));
}

TEST_F(GlobalShortcutTest, WithoutSystemWideKeysTheShortcutIsUnavailable) {
    auto none = make(nullptr);
    EXPECT_FALSE(none->isAvailable());
    // The fake now refuses what it is asked to hold, so even the default can't be held at the
    // start.
    hotKeys.works = false;
    auto refused = make();
    EXPECT_FALSE(refused->isAvailable());
    // A capture cannot make it available either.
    refused->toggleCapture();
    refused->captureKey(true, 45, ctrlShift);
    // The failed hold gives the same note as a taken combination, and the choice stays empty.
    EXPECT_EQ(refused->note(), "Ctrl+Shift+K is in use by another app.");
    EXPECT_FALSE(refused->isAvailable());
    EXPECT_EQ(refused->chosen(), std::nullopt);
}

TEST_F(GlobalShortcutTest, ObserversHearOnlyRealChanges) {
    auto shortcut = make();
    // The spies are connected after make(), so changes made while starting are not counted.
    QSignalSpy available(shortcut.get(), &GlobalShortcut::isAvailableChanged);
    QSignalSpy note(shortcut.get(), &GlobalShortcut::noteChanged);
    QSignalSpy capturing(shortcut.get(), &GlobalShortcut::isCapturingChanged);
    shortcut->toggleCapture();
    shortcut->captureKey(true, KeyCode::t, ctrlAlt);
    shortcut->captureKey(true, KeyCode::t, ctrlAlt);  // the same note again
    shortcut->cancelCapture();
    shortcut->cancelCapture();  // not capturing: nothing
    // The capture lets go of the key and takes it back without the shortcut becoming unavailable
    // in between.
    EXPECT_EQ(available.count(), 0);
    EXPECT_EQ(note.count(), 2);       // set, cleared
    EXPECT_EQ(capturing.count(), 2);  // on, off
}

}  // namespace
}  // namespace kiv
