/*
 * Pins down the pure functions behind the first-run window and the settings texts, with no window
 * or QML engine involved. The hero tests build on each other: bar positions, then resting heights,
 * then the swelling scale over time, and last the drawn height that combines height and scale with
 * the lift. The remaining tests compare whole screens and strings, so a change of wording has to
 * be made here too.
 */
#include "views/items/hero.h"
#include "views/models/first_run_screens.h"
#include "views/texts/settings_texts.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Step = FirstRunModel::Step;
using HeroMode = FirstRunScreen::HeroMode;

TEST(HeroMath, BarsFillTheFrameExactly) {
    EXPECT_EQ(HeroMath::barX(0), 0);
    // One step is a bar 1 wide plus a gap of 356 / 75, about 4.747. Bar 75 then starts at 75 + 356
    // = 431 and ends at 432, the full width.
    EXPECT_NEAR(HeroMath::barX(1), 1 + 356.0 / 75, 1e-9);
    EXPECT_NEAR(HeroMath::barX(75) + HeroMath::barWidth, 432, 1e-9);
}

TEST(HeroMath, RestingHeights) {
    // Worked by hand from the envelope and the texture, halves rounded away from zero.
    const std::pair<int, qreal> known[] = {{0, 12}, {1, 24}, {10, 30}, {37, 54}, {38, 60}, {75, 14}};
    for (const auto& [i, height] : known) {
        SCOPED_TRACE(i);
        EXPECT_EQ(HeroMath::barHeight(i), height);
    }
    // Whatever the envelope and texture give, a resting height is an even number from 4 to 88.
    for (int i = 0; i < HeroMath::barCount; ++i) {
        const qreal height = HeroMath::barHeight(i);
        EXPECT_GE(height, 4);
        EXPECT_LE(height, 88);
        EXPECT_EQ(std::fmod(height, 2), 0);
    }
}

TEST(HeroMath, EachBarSwellsOnItsOwnPhase) {
    // Bar 0 starts at its smallest, is whole half a cycle later and small again after 1.6 s.
    EXPECT_NEAR(HeroMath::barScale(0, 0), 0.62, 1e-9);
    EXPECT_NEAR(HeroMath::barScale(0, 0.8), 1.0, 1e-9);
    // A quarter of the 1.6 s cycle gives the midpoint of the range, (0.62 + 1) / 2 = 0.81.
    EXPECT_NEAR(HeroMath::barScale(0, 0.4), 0.81, 1e-9);  // the curve's middle
    EXPECT_NEAR(HeroMath::barScale(0, 1.6), 0.62, 1e-9);
    for (int i : {1, 12, 75}) {
        SCOPED_TRACE(i);
        // Each bar runs 137 ms ahead of the one before, wrapped to the 1600 ms cycle: bar 12 gives
        // 1644 % 1600 = 44, so at time 0 it stands where bar 0 stands at 0.044 s.
        const double offset = ((137 * i) % 1600) / 1000.0;
        EXPECT_NEAR(HeroMath::barScale(i, 0), HeroMath::barScale(0, offset), 1e-9);
        // Two full cycles are sampled, so the bounds and the repeat after 1.6 s are also checked
        // past the first wrap.
        for (double t = 0; t < 3.2; t += 0.05) {
            const qreal scale = HeroMath::barScale(i, t);
            EXPECT_GE(scale, 0.62 - 1e-9);
            EXPECT_LE(scale, 1 + 1e-9);
            EXPECT_NEAR(scale, HeroMath::barScale(i, t + 1.6), 1e-9);
        }
    }
}

TEST(HeroMath, DrawnHeightsBetweenFlatAndFull) {
    // The arguments are bar, lift, whether it breathes, and seconds. With no lift a bar is 2 high,
    // even while breathing.
    EXPECT_EQ(Hero::drawnHeight(0, 0, true, 0.8), 2);
    EXPECT_EQ(Hero::drawnHeight(0, 1, false, 0.3), 12);
    EXPECT_NEAR(Hero::drawnHeight(0, 1, true, 0), 12 * 0.62, 1e-9);
    // Lift blends from the flat 2 to the resting height, here 12: 2 + 0.5 * (12 - 2) = 7.
    EXPECT_EQ(Hero::drawnHeight(0, 0.5, false, 0), 7);
}

TEST(FirstRunScreen, EachStepsWords) {
    struct Case {
        Step step;
        bool finishing;
        FirstRunScreen screen;
    };
    const Case cases[] = {
        {Step::welcome, false,
         {HeroMode::idle, "Catch it\nwhile it plays.",
          {"Record Mac audio or just the app you like", "Records only when you press Record",
           "Your clips never leave your Mac"},
          "Allow audio recording", true, "checkAccess"}},
        {Step::denied, false,
         {HeroMode::silent, "Can't hear\nyour Mac yet.",
          {"Open Privacy & Security", "Find Screen & System Audio Recording", "Switch on KIV Audio Recorder"},
          "Open System Settings", false, "openSettings"}},
        {Step::ready, false,
         {HeroMode::live, "You're set.\nAll ears.",
          {QString("Press Record to start and\u00A0stop"), "Silence at both ends gets trimmed",
           "Record one app or your whole Mac"},
          "Let's go", false, "finish"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.buttonTitle.toStdString());
        EXPECT_EQ(FirstRunScreen::forStep(c.step, c.finishing), c.screen);
        // Finishing changes only the ready button's title.
        FirstRunScreen finishing = c.screen;
        if (c.step == Step::ready) finishing.buttonTitle = QString("Opening\u2026");
        EXPECT_EQ(FirstRunScreen::forStep(c.step, true), finishing);
    }
    // The line break in the headline is only for display; the spoken form has a space in its
    // place.
    EXPECT_EQ(FirstRunScreen::forStep(Step::denied).spokenHeadline(), "Can't hear your Mac yet.");

    // The map form takes the step as an int and carries the headline already split at its line
    // break. The silent hero comes out as flat and not lit, the live one as lit.
    const QVariantMap map = FirstRunScreens::forStep(int(Step::denied), false);
    EXPECT_EQ(map["headlineLines"].toStringList(), (QStringList{"Can't hear", "your Mac yet."}));
    EXPECT_TRUE(map["heroFlat"].toBool());
    EXPECT_FALSE(map["heroLit"].toBool());
    EXPECT_TRUE(FirstRunScreens::forStep(int(Step::ready), false)["heroLit"].toBool());
}

TEST(SettingsTexts, NoBreakSpaceBeforeTheLastWord) {
    const QChar nbsp(0x00A0);
    EXPECT_EQ(SettingsTexts::shortcutTitle, "Record shortcut");
    struct Case {
        QString text;
        QString lastWord;
    };
    const Case cases[] = {
        {SettingsTexts::menuBarTitle, "bar"},
        {SettingsTexts::normalizeTitle, "volume"},
        {SettingsTexts::qualityTitle, "quality"},
        {SettingsTexts::sharingTitle, "usage"},
        {SettingsTexts::normalizeDetail, "up."},
        {SettingsTexts::sharingDetail, "names."},
        {SettingsTexts::qualityDetail("standard"), "change."},
        {SettingsTexts::qualityDetail("studio"), "change."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Both checks are needed: the first ties the last word to the one before it, and the
        // second rules out any other no-break space, leaving the rest of the text free to wrap.
        EXPECT_TRUE(c.text.endsWith(nbsp + c.lastWord));
        EXPECT_EQ(c.text.count(nbsp), 1);
    }
    EXPECT_EQ(SettingsTexts::qualityDetail("standard"), QString("16-bit, 48 kHz WAV and AIFF. MP3 and M4A don\u2019t\u00A0change."));
    EXPECT_EQ(SettingsTexts::qualityDetail("studio"),
              QString("24-bit WAV and AIFF, up to 96 kHz. Bigger files. MP3 and M4A don\u2019t\u00A0change."));
    EXPECT_EQ(SettingsTexts::qualityWord("standard"), "Standard");
    EXPECT_EQ(SettingsTexts::qualityWord("studio"), "Studio");
}

TEST(SettingsTexts, ShortcutDetailLine) {
    struct Case {
        QString note;
        bool available;
        bool capturing;
        QString line;
    };
    // A note is shown as it stands, whether or not the shortcut is available. With no note, the
    // unavailable text appears only when the shortcut is unavailable and no capture is running;
    // otherwise the line is empty.
    const Case cases[] = {
        {"", true, false, ""},
        {"", true, true, ""},
        {"Ctrl+K is taken by macOS and other apps.", true, true, "Ctrl+K is taken by macOS and other apps."},
        {"Ctrl+Alt+L is in use by another app.", false, false, "Ctrl+Alt+L is in use by another app."},
        {"", false, false, SettingsTexts::shortcutUnavailable},
        // While a capture runs nothing is held, whatever was before.
        {"", false, true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsTexts::shortcutDetail(c.note, c.available, c.capturing), c.line);
}

}  // namespace
}  // namespace kiv
