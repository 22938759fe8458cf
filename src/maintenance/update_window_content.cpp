/*
 * Derives the window's texts, sizes and cards from the values passed in and keeps no state of its
 * own. updateCards maps the stage to a column of cards and looks at the found update only to word
 * the button of an offer. The header texts depend instead on whether there is a found update,
 * whatever the stage.
 */
#include "maintenance/update_window_content.h"

#include <QRegularExpression>

#include <cmath>

namespace kiv {

namespace UpdateWindowText {

namespace {

constexpr double capMargin = 480;
constexpr double smallestCap = 200;
constexpr double capWithoutScreen = 320;

}  // namespace

QString title(const std::optional<UpdateWindowModel::Found>& found, const QString& runningVersion) {
    return "KIV " + (found ? found->version : runningVersion);
}

QString subtitle(const std::optional<UpdateWindowModel::Found>& found, const QString& runningVersion,
                 const QLocale& locale) {
    // The no-break space keeps the last two words on one line.
    if (!found) return QStringLiteral("You have this\u00A0version.");
    const QString have = "You have " + runningVersion + ".";
    if (!found->date) return have;
    // The date is taken in local time, so near midnight it can differ from the day written in the
    // feed.
    return releaseDate(found->date->toLocalTime().date(), locale) + ". " + have;
}

QString releaseDate(QDate date, const QLocale& locale) {
    // The locale's long format, less its weekday ("dddd, MMMM d, yyyy" -> "MMMM d, yyyy").
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The second alternative serves formats with the weekday later on: "d MMMM yyyy, dddd" loses
    // ", dddd", separator included.
    format.remove(QRegularExpression(QStringLiteral("dddd[,.\\s]*|[,\\s]*dddd")));
    return locale.toString(date, format.trimmed());
}

QString percentage(std::optional<double> fraction) {
    if (!fraction) return {};
    return QString::number(std::lround(*fraction * 100)) + "%";
}

double notesCap(std::optional<double> screenHeight) {
    if (!screenHeight) return capWithoutScreen;
    // A screen height of 1000 gives 520; at 600 the difference is 120, so the floor of 200
    // applies.
    return std::max(*screenHeight - capMargin, smallestCap);
}

std::optional<double> notesHeight(double measured, std::optional<double> screenHeight) {
    if (measured <= 0) return std::nullopt;
    return std::min(measured, notesCap(screenHeight));
}

bool hasCloseButton(UpdateWindowModel::Kind kind) {
    using Kind = UpdateWindowModel::Kind;
    // The up-to-date and failed stages have a Done card instead. In the remaining stages
    // UpdateWindowModel::close does nothing, so a close button there would be dead.
    return kind == Kind::checking || kind == Kind::found || kind == Kind::downloading;
}

}  // namespace UpdateWindowText

std::vector<UpdateCard> updateCards(const UpdateWindowModel::Stage& stage,
                                    const std::optional<UpdateWindowModel::Found>& found) {
    using Card = UpdateCard::Kind;
    const UpdateCard joint{Card::joint, {}};
    const UpdateCard torn{Card::tornJoint, {}};
    const UpdateCard done{Card::button, QStringLiteral("Done")};
    if (std::holds_alternative<UpdateStage::Checking>(stage)) return {torn, {Card::status, "Checking for updates"}};
    if (std::holds_alternative<UpdateStage::UpToDate>(stage))
        return {joint, {Card::message, QStringLiteral("KIV is up to\u00A0date.")}, torn, done};
    if (std::holds_alternative<UpdateStage::Found>(stage)) {
        const bool pageOnly = found && found->informationURL;
        return {joint, {Card::notes, {}}, torn, {Card::button, pageOnly ? "Learn more" : "Install update"}};
    }
    if (std::holds_alternative<UpdateStage::Downloading>(stage)) return {torn, {Card::progress, "Downloading"}};
    if (std::holds_alternative<UpdateStage::Extracting>(stage)) return {torn, {Card::progress, "Preparing"}};
    if (const auto* failed = std::get_if<UpdateStage::Failed>(&stage))
        return {joint, {Card::message, failed->message}, torn, done};
    if (std::holds_alternative<UpdateStage::Installing>(stage)) return {torn, {Card::status, "Installing"}};
    // Idle is the stage left over, and it has no cards.
    return {};
}

}  // namespace kiv
