#pragma once
// The one civil calendar of all programs: the Gregorian calendar extended backwards, on a plain
// day count with day 0 = 1970-01-01. The time values of monitor and sender (1601 ticks, 1899
// days) are codecs over this count and add only their own epoch and time of day.

#include <cstdint>

namespace pagora {

struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;      // 1..12
    int day = 1;        // 1..31
    int dayOfYear = 1;  // 1..366
    int weekday = 4;    // 0 = Sunday .. 6 = Saturday

    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The index of a weekday (0 = Sunday) in a week that starts on Monday, as the plan's weekday
// flags and the configuration's weekday lists run.
constexpr int MondayFirstIndex(int weekday) { return (weekday + 6) % 7; }

bool IsLeapYear(std::int64_t year);

// Length of a month (1..12) of a year.
int DaysInMonth(std::int64_t year, int month);

// Day count of a date; month must be 1..12, the day is not range-tested: day 0 is the last day of
// the month before, day 32 of January is 1 February.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);

// Date of a day count.
CivilDate CivilFromDays(std::int64_t days);

// 0 = Sunday .. 6 = Saturday.
int WeekdayOfDays(std::int64_t days);

// Quotient rounded toward minus infinity (b > 0): day counts before an epoch stay exact.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b);

}  // namespace pagora
