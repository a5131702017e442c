/*
 * Converts between a signed day count and year, month and day by integer arithmetic alone. Both
 * directions split time into 400-year eras with FloorDiv and number the months from March.
 * CivilFromDays reverses the steps of DaysFromCivil, then calls it and WeekdayOfDays to fill in
 * the day of the year and the weekday.
 */
#include "common/CivilDate.h"

namespace pagora {

namespace {

// The count works in years that begin on 1 March, so the leap day is the last day of its year;
// 400 years are 146097 days, and 0000-03-01 lies 719468 days before 1970-01-01.
constexpr std::int64_t kDaysPer400Years = 146097;
constexpr std::int64_t kMarchYearZeroToEpoch = 719468;

}  // namespace

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division drops the fraction toward zero, so an inexact negative quotient is one too
    // high: -1 / 400 gives 0 and becomes -1 here. Without this, yearOfEra would be negative for
    // years before 0.
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is used as an index untested, so the caller must keep it in 1..12.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yearOfEra = y - era * 400;                       // 0..399
    const std::int64_t marchMonth = month > 2 ? month - 3 : month + 9;  // 0 = March
    // Days from 1 March to the start of the month: 0 for March, 155 / 5 = 31 for April, 308 / 5 =
    // 61 for May.
    const std::int64_t firstOfMonth = (153 * marchMonth + 2) / 5;       // 0..306
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + firstOfMonth;
    return era * kDaysPer400Years + dayOfEra - kMarchYearZeroToEpoch + (day - 1);
}

CivilDate CivilFromDays(std::int64_t days) {
    const std::int64_t z = days + kMarchYearZeroToEpoch;
    const std::int64_t era = FloorDiv(z, kDaysPer400Years);
    const std::int64_t dayOfEra = z - era * kDaysPer400Years;  // 0..146096
    // The corrections take out the leap days before dividing by 365. Day 1460 is the leap day that
    // ends year 3: 1460 - 1 = 1459, and 1459 / 365 = 3, where the plain quotient would already be
    // 4.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0..399
    const std::int64_t dayOfMarchYear =
        dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverse of the month formula in DaysFromCivil: day 30 gives 152 / 153 = 0 (March), day 31
    // gives 157 / 153 = 1 (April).
    const std::int64_t marchMonth = (5 * dayOfMarchYear + 2) / 153;  // 0 = March

    CivilDate date;
    date.day = static_cast<int>(dayOfMarchYear - (153 * marchMonth + 2) / 5 + 1);
    date.month = static_cast<int>(marchMonth < 10 ? marchMonth + 3 : marchMonth - 9);
    date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
    date.dayOfYear = static_cast<int>(days - DaysFromCivil(date.year, 1, 1) + 1);
    date.weekday = WeekdayOfDays(days);
    return date;
}

// The remainder is negative for days before the epoch, hence the + 7: day -1 gives (-1 + 7 + 4) %
// 7 = 3, a Wednesday.
int WeekdayOfDays(std::int64_t days) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>((days % 7 + 7 + 4) % 7);
}

}  // namespace pagora
