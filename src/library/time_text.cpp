/*
 * Formats durations and dates as text. The duration functions reduce their input to a whole count
 * of seconds or tenths first and then split it with integer arithmetic, so a rounding up carries
 * into the minutes.
 */
#include "library/time_text.h"

#include <QLocale>

#include <cmath>

namespace kiv {
namespace {

const QChar minusSign{0x2212};

// Times beyond this many seconds are shown as this many; no clip comes near it.
constexpr double largestSeconds = 1.0e15;

std::int64_t wholeSeconds(double x) {
    // The negated test sends NaN to 0 as well, and the cap below keeps the cast within the
    // integer's range.
    if (!(x > 0)) return 0;
    return static_cast<std::int64_t>(std::min(x, largestSeconds));
}

}  // namespace

QString minutesSeconds(double seconds) {
    // The allowance lets 59.9999995 show as 1:00 instead of 0:59.
    const std::int64_t s = wholeSeconds(std::floor(seconds + 0.000001));
    return QString::number(s / 60) + u':' + QString::asprintf("%02d", static_cast<int>(s % 60));
}

QString signedMinutesSeconds(double seconds) {
    const double r = std::round(seconds);
    if (r < 0) return minusSign + minutesSeconds(-r);
    return minutesSeconds(r);
}

QString minutesSecondsTenths(double seconds) {
    // t counts tenths: 61.26 s gives 613, shown as 1:01.3.
    const std::int64_t t = wholeSeconds(std::round(std::fabs(seconds) * 10));
    const std::int64_t rest = t % 600;
    // Testing t drops the minus from values that round to zero, such as -0.04.
    const QString sign = seconds < 0 && t > 0 ? QString(minusSign) : QString();
    return sign + QString::number(t / 600) + u':' +
           QString::asprintf("%02d.%d", static_cast<int>(rest / 10), static_cast<int>(rest % 10));
}

QString dayLabel(const QDateTime& date, const QDateTime& now, const QTimeZone& zone) {
    if (!date.isValid() || !now.isValid()) return QStringLiteral("Today");
    const QDate day = date.toTimeZone(zone).date();
    const qint64 days = day.daysTo(now.toTimeZone(zone).date());
    // Dates later than now give a negative count and also read as today.
    if (days < 1) return QStringLiteral("Today");
    const QLocale english = QLocale::c();
    return english.toString(day, days <= 6 ? QStringLiteral("dddd") : QStringLiteral("MMM d"));
}

}  // namespace kiv
