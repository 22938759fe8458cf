#pragma once

#include "maintenance/update_window_model.h"

#include <QDate>
#include <QLocale>
#include <QObject>
#include <QStringList>

#include <optional>

namespace kiv {

// What the update window shows for the model's state, worked out here so the window's QML only binds:
// the header's texts, the cards of the stage, the button, the progress text and the notes' height.
namespace UpdateWindowText {

// "KIV " and the update's version, or the running version when there is no update.
QString title(const std::optional<UpdateWindowModel::Found>& found, const QString& runningVersion);
// "You have this version." without an update; with one, "You have <running>." after its date.
QString subtitle(const std::optional<UpdateWindowModel::Found>& found, const QString& runningVersion,
                 const QLocale& locale = QLocale());
// The month in full, the day and the year in the locale's order, without the weekday.
QString releaseDate(QDate date, const QLocale& locale);
// The fraction as a whole percentage, halves away from zero; empty without a fraction.
QString percentage(std::optional<double> fraction);
// The tallest the notes are shown before they scroll, for the visible height of the screen.
double notesCap(std::optional<double> screenHeight);
// The notes' height: none while they are not measured yet, else their height up to the cap.
std::optional<double> notesHeight(double measured, std::optional<double> screenHeight);

bool hasCloseButton(UpdateWindowModel::Kind kind);

}  // namespace UpdateWindowText

// One card of the column below the header, or the joint drawn between two cards.
struct UpdateCard {
    enum class Kind { joint, tornJoint, status, message, notes, button, progress };
    Kind kind;
    QString text;  // the status or progress word, the message, the button title
    bool operator==(const UpdateCard&) const = default;
};

// The cards of a stage, in order from the header down.
std::vector<UpdateCard> updateCards(const UpdateWindowModel::Stage& stage,
                                    const std::optional<UpdateWindowModel::Found>& found);

}  // namespace kiv
