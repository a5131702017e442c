/*
 * Finds the next window in which an expected weekly alarm is due and compares its borders and its
 * German text. Entries hold local times, while the moments passed in and expected are UTC, so a
 * Saturday noon is 11:00 UTC in winter and 10:00 in summer. Entry builds the settings,
 * NextExpectedWindow turns them into a window for a given moment, and ExpectedWindowText describes
 * that window.
 */
#include "settings/ExpectedAlarmWindows.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/support/BerlinTime.h"

namespace pagora {
namespace {

using test::Utc;

// Monday first, as the settings hold them.
ExpectedAlarmSettings Entry(std::initializer_list<int> days, int hour, int minute,
                            int window = 10) {
    ExpectedAlarmSettings entry;
    entry.loop = "Nord";
    // The day is used as an index without a check, so callers must stay within 0 to 6.
    for (const int day : days) entry.weekdays[static_cast<std::size_t>(day)] = true;
    // Seconds since midnight on the clock: 19:30 gives 70200.
    entry.secondOfDay = hour * 3600 + minute * 60;
    entry.windowMinutes = window;
    return entry;
}

// Counted from Monday, unlike tm_wday, where Sunday is 0.
constexpr int kMon = 0, kThu = 3, kSat = 5, kSun = 6;

using ExpectedAlarmWindowsTest = test::BerlinTime;

TEST_F(ExpectedAlarmWindowsTest, TheNextWindowLiesAtTheLocalTimeAcrossBothChangesOfSummerTime) {
    struct Case {
        const char* name;
        ExpectedAlarmSettings entry;
        std::time_t after;
        std::time_t middle;  // UTC
        const char* text;
    };
    // A window is over at its closing second: with the middle at 11:00, 11:09 still gives this
    // week and 11:10 the next. On 29 March 02:30 does not exist and becomes 03:30, which is 01:30
    // UTC. On 25 October 02:30 comes twice; the first, 00:30 UTC, counts, so at 00:41 the answer
    // is a week later. In the last case it is already 00:02 on Friday, so the search must also
    // look at the day before.
    const Case cases[] = {
        {"winter: Saturday noon is 11:00 UTC", Entry({kSat}, 12, 0), Utc(2026, 12, 16, 10, 0),
         Utc(2026, 12, 19, 11, 0), "Sa 19.12.2026 12:00 ± 10 min"},
        {"a window open now is the next", Entry({kSat}, 12, 0), Utc(2026, 12, 19, 11, 9),
         Utc(2026, 12, 19, 11, 0), "Sa 19.12.2026 12:00 ± 10 min"},
        {"a closed window gives the next week's", Entry({kSat}, 12, 0), Utc(2026, 12, 19, 11, 10),
         Utc(2026, 12, 26, 11, 0), "Sa 26.12.2026 12:00 ± 10 min"},
        {"over the change to summer time noon moves an hour in UTC", Entry({kSat}, 12, 0),
         Utc(2026, 3, 28, 13, 0), Utc(2026, 4, 4, 10, 0), "Sa 04.04.2026 12:00 ± 10 min"},
        {"and back over the change to winter time", Entry({kSat}, 12, 0, 30),
         Utc(2026, 10, 24, 10, 31), Utc(2026, 10, 31, 11, 0), "Sa 31.10.2026 12:00 ± 30 min"},
        {"a time the spring night skips moves forward by the gap", Entry({kSun}, 2, 30),
         Utc(2026, 3, 28, 12, 0), Utc(2026, 3, 29, 1, 30), "So 29.03.2026 03:30 ± 10 min"},
        {"the first minute of the gap becomes the first of summer time", Entry({kSun}, 2, 0),
         Utc(2026, 3, 28, 12, 0), Utc(2026, 3, 29, 1, 0), "So 29.03.2026 03:00 ± 10 min"},
        {"the minute before the gap stays", Entry({kSun}, 1, 59), Utc(2026, 3, 28, 12, 0),
         Utc(2026, 3, 29, 0, 59), "So 29.03.2026 01:59 ± 10 min"},
        {"a time the autumn night shows twice counts at its first showing", Entry({kSun}, 2, 30),
         Utc(2026, 10, 24, 12, 0), Utc(2026, 10, 25, 0, 30), "So 25.10.2026 02:30 ± 10 min"},
        {"and is not due again at its second showing", Entry({kSun}, 2, 30),
         Utc(2026, 10, 25, 0, 41), Utc(2026, 11, 1, 1, 30), "So 01.11.2026 02:30 ± 10 min"},
        {"the hour after the repeated one is shown once", Entry({kSun}, 3, 0),
         Utc(2026, 10, 24, 12, 0), Utc(2026, 10, 25, 2, 0), "So 25.10.2026 03:00 ± 10 min"},
        {"several weekdays: the next of them", Entry({kMon, kThu}, 19, 30),
         Utc(2026, 12, 15, 12, 0), Utc(2026, 12, 17, 18, 30), "Do 17.12.2026 19:30 ± 10 min"},
        {"a window of the evening before may still be open after midnight",
         Entry({kMon, kThu}, 23, 55), Utc(2026, 12, 17, 23, 2), Utc(2026, 12, 17, 22, 55),
         "Do 17.12.2026 23:55 ± 10 min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ExpectedAlarmWindow> window = NextExpectedWindow(c.entry, c.after);
        ASSERT_TRUE(window.has_value());
        EXPECT_EQ(window->middle, c.middle);
        // windowMinutes reaches to either side of the middle: 10 means 600 seconds before and
        // after, 20 minutes in total.
        const std::time_t half = c.entry.windowMinutes * 60;
        EXPECT_EQ(window->open, c.middle - half);
        EXPECT_EQ(window->close, c.middle + half);
        EXPECT_EQ(ExpectedWindowText(c.entry, *window), c.text);
    }
    // Without a weekday there is no next window, and the search must end with an empty result.
    EXPECT_FALSE(NextExpectedWindow(Entry({}, 12, 0), Utc(2026, 12, 16, 10, 0)).has_value());
}

}  // namespace
}  // namespace pagora
