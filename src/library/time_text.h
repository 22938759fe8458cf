#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace kiv {

// The one written form of every time and date the program shows. Negative times carry U+2212.

// Minutes and two-digit seconds, rounded down (with a millionth of a second allowance); negative → 0:00.
QString minutesSeconds(double seconds);
// Rounded to whole seconds, half away from zero, with "−" when negative.
QString signedMinutesSeconds(double seconds);
// Minutes, two-digit seconds and tenths: 1:01.3, −0:00.1.
QString minutesSecondsTenths(double seconds);
// "Today", a weekday name for the last six days, else month and day ("Mar 5"), in English whatever
// the user's language. Days are counted in the given time zone.
QString dayLabel(const QDateTime& date, const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace kiv
