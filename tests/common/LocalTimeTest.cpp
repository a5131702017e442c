/*
 * Holds LocalParts and FormatLocalTime to one table of UTC moments around both clock changes of
 * 2026 and the turn of the year. Each row goes through both functions, so the broken-down fields,
 * the UTC offset and the text must agree.
 */
#include "common/LocalTime.h"

#include <gtest/gtest.h>

#include "tests/support/BerlinTime.h"

namespace pagora {
namespace {

using LocalTimeTest = test::BerlinTime;

// Moments either side of both changes of summer time in 2026, in the zone's own words.
TEST_F(LocalTimeTest, PartsAndTextOfTheLocalClock) {
    // The two October rows are an hour apart and yet both read 02:30:00; just the offset, 7200 s
    // and then 3600 s, tells them apart. In March 01:59:59 is followed by 03:00:00.
    struct Case {
        std::time_t moment;
        int year, month, day, hour, minute, weekday;
        long offset;
        const char* text;
    } const cases[] = {
        {test::Utc(2026, 1, 1, 0, 0), 2026, 1, 1, 1, 0, 4, 3600, "01.01.2026 01:00:00"},
        {test::Utc(2026, 3, 29, 0, 59, 59), 2026, 3, 29, 1, 59, 0, 3600, "29.03.2026 01:59:59"},
        {test::Utc(2026, 3, 29, 1, 0), 2026, 3, 29, 3, 0, 0, 7200, "29.03.2026 03:00:00"},
        {test::Utc(2026, 10, 25, 0, 30), 2026, 10, 25, 2, 30, 0, 7200, "25.10.2026 02:30:00"},
        {test::Utc(2026, 10, 25, 1, 30), 2026, 10, 25, 2, 30, 0, 3600, "25.10.2026 02:30:00"},
        {test::Utc(2026, 12, 31, 23, 0), 2027, 1, 1, 0, 0, 5, 3600, "01.01.2027 00:00:00"},
    };
    for (const Case& c : cases) {
        const std::optional<std::tm> parts = LocalParts(c.moment);
        ASSERT_TRUE(parts) << c.text;
        // std::tm counts years from 1900 and months from 0, hence the additions.
        EXPECT_EQ(parts->tm_year + 1900, c.year) << c.text;
        EXPECT_EQ(parts->tm_mon + 1, c.month) << c.text;
        EXPECT_EQ(parts->tm_mday, c.day) << c.text;
        EXPECT_EQ(parts->tm_hour, c.hour) << c.text;
        EXPECT_EQ(parts->tm_min, c.minute) << c.text;
        EXPECT_EQ(parts->tm_wday, c.weekday) << c.text;
        EXPECT_EQ(parts->tm_gmtoff, c.offset) << c.text;
        EXPECT_EQ(FormatLocalTime(c.moment, "%d.%m.%Y %H:%M:%S"), c.text);
    }
}

}  // namespace
}  // namespace pagora
