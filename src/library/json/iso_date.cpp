/*
 * Converts between QDateTime and the fixed-width date text used in JSON, working on whole seconds
 * since 1970. Writing splits the seconds into days and time of day and turns the days into a civil
 * date; parsing checks each field first, then runs the same arithmetic backwards and takes off the
 * offset. Both directions count years from March, in eras of 400 years that have 146097 days each.
 */
#include "library/json/iso_date.h"

#include <algorithm>
#include <cstdint>

namespace kiv {
namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last. For
    // 1970-01-01 the year becomes 1969, era 4, with day 306 of the year and day 135080 of the era:
    // 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(std::int64_t z) {
    // Moves day zero from 1970-01-01 to 0000-03-01, the start of an era.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Month 0 is March here, so 10 and 11 are January and February, whose year is then raised by
    // one.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Reads `count` digits at `at`; -1 when any is not a digit.
int digits(std::string_view text, std::size_t at, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::array<char, 22> quotedIsoDate(const QDateTime& date) {
    constexpr std::int64_t first = -62167219200;  // 0000-01-01T00:00:00Z
    constexpr std::int64_t last = 253402300799;   // 9999-12-31T23:59:59Z
    const std::int64_t seconds = date.isValid() ? std::clamp<std::int64_t>(date.toSecsSinceEpoch(), first, last) : 0;
    // Rounds down for dates before 1970 as well: second -1 gives day -1 and 86399 seconds within
    // it, which is 1969-12-31T23:59:59Z.
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t inDay = seconds - days * 86400;
    const CivilDate civil = civilFromDays(days);
    std::array<char, 22> text{'"', '0', '0', '0', '0', '-', '0', '0', '-', '0', '0', 'T',
                              '0', '0', ':', '0', '0', ':', '0', '0', 'Z', '"'};
    // Fills the digits from the right and keeps leading zeros. The clamp above ensures a value
    // that is not negative and a year of four digits at most.
    auto put = [&text](std::size_t at, int digitCount, std::int64_t value) {
        for (int i = digitCount - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(1, 4, civil.year);
    put(6, 2, civil.month);
    put(9, 2, civil.day);
    put(12, 2, inDay / 3600);
    put(15, 2, inDay / 60 % 60);
    put(18, 2, inDay % 60);
    return text;
}

std::optional<QDateTime> parseIsoDate(std::string_view text) {
    // Comes first because every index below relies on one of these two lengths.
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // The month is checked before daysInMonth uses it as a table index. A field that is not a
    // number arrives as -1 and fails here too.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > static_cast<int>(daysInMonth(year, month)))
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    std::int64_t offset = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        const int offsetHours = digits(text, 20, 2), offsetMinutes = digits(text, 23, 2);
        if ((sign != '+' && sign != '-') || text[22] != ':' || offsetHours < 0 || offsetHours > 23 ||
            offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        offset = (sign == '+' ? 1 : -1) * (offsetHours * 3600 + offsetMinutes * 60);
    }
    // Local time is ahead of UTC for a plus sign, so 14:03:07+02:00 loses 7200 seconds and becomes
    // 12:03:07Z.
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

}  // namespace kiv
