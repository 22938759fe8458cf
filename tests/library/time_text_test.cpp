/*
 * Checks the texts made for durations, signed times and dates, above all where rounding, sign or
 * unusable input matters.
 */
#include "library/time_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv {
namespace {

QString u(const char16_t* text) { return QString::fromUtf16(text); }

TEST(TimeText, MinutesSeconds) {
    // Seconds are cut, not rounded, yet 59.9999995 counts as 60, so there is a tiny tolerance.
    // Minutes run past 60, and negative or non-finite input gives 0:00.
    struct Case { double seconds; const char* text; };
    const Case cases[] = {
        {0, "0:00"}, {59.5, "0:59"}, {59.9999995, "1:00"}, {3725, "62:05"}, {-3, "0:00"}, {61, "1:01"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"}, {-std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(minutesSeconds(c.seconds), c.text) << c.seconds;
}

// Rounds to the nearest second, halves away from zero. The sign is a true minus, not a hyphen, and
// is left out when the text is 0:00.
TEST(TimeText, SignedMinutesSeconds) {
    EXPECT_EQ(signedMinutesSeconds(2.5), "0:03");
    EXPECT_EQ(signedMinutesSeconds(-2.5), u(u"−0:03"));
    EXPECT_EQ(signedMinutesSeconds(-0.4), "0:00");
    EXPECT_EQ(signedMinutesSeconds(-75), u(u"−1:15"));
}

TEST(TimeText, MinutesSecondsTenths) {
    struct Case { double seconds; const char16_t* text; };
    const Case cases[] = {
        {61.25, u"1:01.3"}, {59.96, u"1:00.0"}, {-0.04, u"0:00.0"}, {-0.05, u"−0:00.1"}, {-75.5, u"−1:15.5"}, {0, u"0:00.0"},
    };
    // 59.96 carries into the minutes, and -0.04 loses its sign because it rounds to zero.
    for (const auto& c : cases) EXPECT_EQ(minutesSecondsTenths(c.seconds), u(c.text)) << c.seconds;
}

TEST(TimeText, DayLabel) {
    const QTimeZone zone("Europe/Berlin");
    // A fixed now and zone keep the machine's clock out of the result. Labels go by calendar day:
    // 23:59 the day before is Monday, though under ten hours ago. A date seven days back would
    // share today's weekday name, so it gets month and day.
    const QDateTime now(QDate(2024, 3, 12), QTime(9, 0), zone);  // a Tuesday
    struct Case { QDateTime date; const char* text; };
    const Case cases[] = {
        {now.addSecs(-3600), "Today"},
        {now.addDays(2), "Today"},
        {QDateTime(QDate(2024, 3, 11), QTime(23, 59), zone), "Monday"},
        {now.addDays(-6), "Wednesday"},
        {now.addDays(-7), "Mar 5"},
        {QDateTime(), "Today"},
    };
    for (const auto& c : cases) EXPECT_EQ(dayLabel(c.date, now, zone), c.text) << c.date.toString().toStdString();
}

}  // namespace
}  // namespace kiv
