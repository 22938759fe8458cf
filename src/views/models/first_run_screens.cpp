/*
 * Maps a first-run step to the fixed texts, graphic mode and button action of its screen, then
 * flattens that struct into a map for QML. The struct version is the single source of the content;
 * the map version adds only derived values, such as the split headline and the two hero flags.
 */
#include "views/models/first_run_screens.h"

namespace kiv {

namespace {

// Joins the last two words of a ready item, so that a line break can't leave "stop" alone on its
// line.
constexpr QChar noBreakSpace(0x00A0);
constexpr QChar ellipsis(0x2026);

}  // namespace

FirstRunScreen FirstRunScreen::forStep(FirstRunModel::Step step, bool finishing) {
    using Step = FirstRunModel::Step;
    // Each case fills the struct by position: hero mode, headline, items, button title, red flag,
    // action. Reordering the struct's fields means reordering these lists too.
    switch (step) {
        case Step::welcome:
            return {HeroMode::idle,
                    QStringLiteral("Catch it\nwhile it plays."),
                    {QStringLiteral("Record Mac audio or just the app you like"),
                     QStringLiteral("Records only when you press Record"), QStringLiteral("Your clips never leave your Mac")},
                    QStringLiteral("Allow audio recording"),
                    true,
                    QStringLiteral("checkAccess")};
        case Step::denied:
            return {HeroMode::silent,
                    QStringLiteral("Can't hear\nyour Mac yet."),
                    {QStringLiteral("Open Privacy & Security"), QStringLiteral("Find Screen & System Audio Recording"),
                     QStringLiteral("Switch on KIV Audio Recorder")},
                    QStringLiteral("Open System Settings"),
                    false,
                    QStringLiteral("openSettings")};
        case Step::ready:
            return {HeroMode::live,
                    QStringLiteral("You're set.\nAll ears."),
                    {QStringLiteral("Press Record to start and") + noBreakSpace + QStringLiteral("stop"),
                     QStringLiteral("Silence at both ends gets trimmed"), QStringLiteral("Record one app or your whole Mac")},
                    finishing ? QStringLiteral("Opening") + ellipsis : QStringLiteral("Let's go"),
                    false,
                    QStringLiteral("finish")};
    }
    // Reached when the integer cast from QML matches no case: an idle hero, empty texts and no
    // action.
    return {};
}

QVariantMap FirstRunScreens::forStep(int step, bool finishing) {
    const FirstRunScreen screen = FirstRunScreen::forStep(static_cast<FirstRunModel::Step>(step), finishing);
    // The three modes become two flags, with both false meaning idle. For the denied step heroFlat
    // is true and heroLit false, and its headline splits into "Can't hear" and "your Mac yet."
    return {{"heroFlat", screen.heroMode == FirstRunScreen::HeroMode::silent},
            {"heroLit", screen.heroMode == FirstRunScreen::HeroMode::live},
            {"headline", screen.headline},
            {"headlineLines", screen.headline.split('\n')},
            {"spokenHeadline", screen.spokenHeadline()},
            {"items", screen.items},
            {"buttonTitle", screen.buttonTitle},
            {"buttonRed", screen.buttonRed},
            {"action", screen.action}};
}

}  // namespace kiv
