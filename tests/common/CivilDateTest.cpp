#include "common/CivilDate.h"

#include <gtest/gtest.h>

namespace pagora {
namespace {

// Day counts from published epochs, not from this code: the file-time epoch lies 11644473600 s
// (134774 days) before 1970, the OLE date of 1970-01-01 is 25569, 2000-01-01 is POSIX second
// 946684800 (day 10957), 2100-01-01 is second 4102444800 (day 47482), 0001-01-01 is ordinal day
// 1 where 1970-01-01 is 719163; weekdays and days of the year as printed in calendars.
TEST(CivilDate, KnownDatesHaveTheirPublishedDayCounts) {
    const struct {
        std::int64_t year;
        int month, day;
        std::int64_t days;
        int dayOfYear, weekday;  // 0 = Sunday
    } cases[] = {
        {1970, 1, 1, 0, 1, 4},           {1601, 1, 1, -134774, 1, 1},
        {1899, 12, 30, -25569, 364, 6},  {2000, 1, 1, 10957, 1, 6},
        {2000, 2, 29, 11016, 60, 2},     {2100, 2, 28, 47540, 59, 0},
        {2100, 3, 1, 47541, 60, 1},      {1, 1, 1, -719162, 1, 1},
        {9999, 12, 31, 2932896, 365, 5}, {1600, 2, 29, -135081, 60, 2},
        {2008, 12, 14, 14227, 349, 0},   {1969, 12, 31, -1, 365, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days);
        EXPECT_EQ(CivilFromDays(c.days),
                  (CivilDate{c.year, c.month, c.day, c.dayOfYear, c.weekday}));
        EXPECT_EQ(WeekdayOfDays(c.days), c.weekday);
    }
}

TEST(CivilDate, LeapYearsAndMonthLengthsFollowTheGregorianRule) {
    const struct {
        std::int64_t year;
        bool leap;
    } years[] = {{1600, true},  {1700, false}, {1900, false}, {2000, true},
                 {2023, false}, {2024, true},  {2100, false}, {2400, true}};
    for (const auto& y : years) {
        EXPECT_EQ(IsLeapYear(y.year), y.leap) << y.year;
        EXPECT_EQ(DaysInMonth(y.year, 2), y.leap ? 29 : 28) << y.year;
        EXPECT_EQ(DaysFromCivil(y.year + 1, 1, 1) - DaysFromCivil(y.year, 1, 1), y.leap ? 366 : 365)
            << y.year;
    }
    const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(DaysInMonth(2023, month), lengths[month - 1]);
}

TEST(CivilDate, DaysOutsideTheMonthCountOn) {
    EXPECT_EQ(DaysFromCivil(2008, 1, 32), DaysFromCivil(2008, 2, 1));
    EXPECT_EQ(DaysFromCivil(2008, 3, 0), DaysFromCivil(2008, 2, 29));
    EXPECT_EQ(DaysFromCivil(2008, 12, 32), DaysFromCivil(2009, 1, 1));
}

// Every day of four centuries on both sides of year 0 goes there and back, one day after the
// other; before the epoch the floor division must hold as well.
TEST(CivilDate, ConsecutiveDaysAreConsecutiveDates) {
    std::int64_t days = DaysFromCivil(-400, 1, 1);
    CivilDate previous = CivilFromDays(days - 1);
    for (const std::int64_t end = DaysFromCivil(2401, 1, 1); days < end; ++days) {
        const CivilDate date = CivilFromDays(days);
        ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
        ASSERT_EQ(date.weekday, (previous.weekday + 1) % 7) << days;
        const bool newYear = date.month == 1 && date.day == 1;
        ASSERT_EQ(date.dayOfYear, newYear ? 1 : previous.dayOfYear + 1) << days;
        ASSERT_EQ(date.year, newYear ? previous.year + 1 : previous.year) << days;
        previous = date;
    }
}

TEST(CivilDate, FloorDivRoundsTowardMinusInfinity) {
    EXPECT_EQ(FloorDiv(7, 2), 3);
    EXPECT_EQ(FloorDiv(-7, 2), -4);
    EXPECT_EQ(FloorDiv(-8, 2), -4);
    EXPECT_EQ(FloorDiv(0, 5), 0);
}

}  // namespace
}  // namespace pagora
