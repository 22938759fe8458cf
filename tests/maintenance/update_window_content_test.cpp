/*
 * Pins what the update window shows for given model values: its texts, the height of the notes,
 * the close button and the cards of a stage. The functions under test take plain values and return
 * results, so no window, updater or event loop takes part. Locales are passed in where dates are
 * written, which keeps the expected texts independent of the machine's own settings.
 */
#include "maintenance/update_window_content.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Found = UpdateWindowModel::Found;
using Card = UpdateCard::Kind;
using Kind = UpdateWindowModel::Kind;

// Noon UTC still falls on March 5 in zones from UTC-12 to just short of UTC+12, so a conversion to
// local time there would not change the expected date.
const QDateTime noonOfMarch5 = QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC);

TEST(UpdateWindowText, TitleAndSubtitle) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(UpdateWindowText::title(std::nullopt, "1.0.0"), "KIV 1.0.0");
    // The no-break space belongs to the expected text; an ordinary space would not compare equal.
    EXPECT_EQ(UpdateWindowText::subtitle(std::nullopt, "1.0.0", english), "You have this\u00A0version.");

    const Found undated{"1.2", std::nullopt, std::nullopt};
    EXPECT_EQ(UpdateWindowText::title(undated, "1.0.0"), "KIV 1.2");
    EXPECT_EQ(UpdateWindowText::subtitle(undated, "1.0.0", english), "You have 1.0.0.");

    const Found dated{"1.2", noonOfMarch5, std::nullopt};
    EXPECT_EQ(UpdateWindowText::subtitle(dated, "1.0.0", english), "March 5, 2025. You have 1.0.0.");
}

TEST(UpdateWindowText, ReleaseDateHasNoWeekday) {
    EXPECT_EQ(UpdateWindowText::releaseDate(QDate(2025, 3, 5), QLocale(QLocale::English, QLocale::UnitedStates)),
              "March 5, 2025");
    EXPECT_EQ(UpdateWindowText::releaseDate(QDate(2025, 3, 5), QLocale(QLocale::German, QLocale::Germany)),
              "5. M\u00e4rz 2025");
}

TEST(UpdateWindowText, Percentage) {
    struct Case {
        std::optional<double> fraction;
        QString text;
    };
    // Halves round up: 0.335 is 33.5 percent and reads 34%, while 0.004 stays at 0%. An unknown
    // fraction gives empty text, which keeps it apart from a download that stands at zero.
    const Case cases[] = {{std::nullopt, ""}, {0.0, "0%"}, {0.004, "0%"}, {0.005, "1%"}, {0.335, "34%"}, {1.0, "100%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction.value_or(-1));
        EXPECT_EQ(UpdateWindowText::percentage(c.fraction), c.text);
    }
}

TEST(UpdateWindowText, NotesHeightIsCappedByTheScreen) {
    EXPECT_EQ(UpdateWindowText::notesCap(600.0), 200);
    EXPECT_EQ(UpdateWindowText::notesCap(1000.0), 520);
    EXPECT_EQ(UpdateWindowText::notesCap(std::nullopt), 320);
    EXPECT_EQ(UpdateWindowText::notesHeight(0, 1000.0), std::nullopt);  // not measured yet
    // A measured height is kept up to the cap: 150 stays, and 900 is cut to the 520 that notesCap
    // gives for the same screen.
    EXPECT_EQ(UpdateWindowText::notesHeight(150, 1000.0), 150);        // shown whole
    EXPECT_EQ(UpdateWindowText::notesHeight(900, 1000.0), 520);
}

TEST(UpdateWindowText, CloseButtonOnlyWhileSomethingCanBeStopped) {
    // Walks the kinds by number from zero, so a kind placed after installing would be left out of
    // this check.
    for (int k = 0; k <= static_cast<int>(Kind::installing); ++k) {
        const auto kind = static_cast<Kind>(k);
        // Up to date and failed get no close button; their cards end with a Done button instead.
        const bool expected = kind == Kind::checking || kind == Kind::found || kind == Kind::downloading;
        EXPECT_EQ(UpdateWindowText::hasCloseButton(kind), expected) << k;
    }
}

TEST(UpdateCards, EachStageHasItsCards) {
    const UpdateCard joint{Card::joint, {}};
    const UpdateCard torn{Card::tornJoint, {}};
    const UpdateCard done{Card::button, "Done"};
    const Found install{"1.2", std::nullopt, std::nullopt};
    const Found page{"1.2", std::nullopt, QUrl("https://kiv.example/")};
    struct Case {
        const char* name;
        UpdateWindowModel::Stage stage;
        std::optional<Found> found;
        std::vector<UpdateCard> cards;
    };
    // Order counts, since whole vectors are compared. In the non-empty lists the torn joint stands
    // directly before the last card. The two found rows differ in the informationURL alone, and
    // that decides between installing and reading a page.
    const Case cases[] = {
        {"checking", UpdateStage::Checking{}, std::nullopt, {torn, {Card::status, "Checking for updates"}}},
        {"up to date", UpdateStage::UpToDate{}, std::nullopt,
         {joint, {Card::message, "KIV is up to\u00A0date."}, torn, done}},
        {"found", UpdateStage::Found{}, install, {joint, {Card::notes, {}}, torn, {Card::button, "Install update"}}},
        {"found a page", UpdateStage::Found{}, page, {joint, {Card::notes, {}}, torn, {Card::button, "Learn more"}}},
        {"downloading", UpdateStage::Downloading{}, install, {torn, {Card::progress, "Downloading"}}},
        {"extracting", UpdateStage::Extracting{}, install, {torn, {Card::progress, "Preparing"}}},
        {"failed", UpdateStage::Failed{"It broke.", {}}, install, {joint, {Card::message, "It broke."}, torn, done}},
        {"idle", UpdateStage::Idle{}, std::nullopt, {}},
        {"installing", UpdateStage::Installing{}, install, {torn, {Card::status, "Installing"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(updateCards(c.stage, c.found) == c.cards);
    }
}

}  // namespace
}  // namespace kiv
