/*
 * Checks the conversion between calendar dates and a count of 100 ns ticks, arithmetic on such
 * times, and their output as text. Date builds the calendar parts and Ticks converts them, and
 * most expectations are written as ticks or differences of ticks. A time carries a status beside
 * its ticks, and the tests pin down how null and invalid times pass through conversion,
 * subtraction and formatting.
 */
#include "detector/Timestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>

namespace pagora {
namespace {

// The values go in as they are, without range checks, so that tests can pass a month 13 or a
// second 60. Day of year and weekday keep their defaults.
DateParts Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
               int milli = 0, int micro = 0, int nano = 0) {
    DateParts p;
    p.civil = {year, month, day, hour, minute, second};
    p.millisecond = milli;
    p.microsecond = micro;
    p.nanosecond = nano;
    return p;
}

std::int64_t Ticks(const DateParts& parts) {
    const Timestamp t = FromParts(parts);
    // EXPECT rather than ASSERT, because an ASSERT can only stand in a function returning void,
    // and this one is used inside expressions.
    EXPECT_TRUE(t.IsValid());
    return t.ticks;
}

TEST(Timestamp, DefaultIsValidZeroAndNullHasNoTicks) {
    EXPECT_EQ(Timestamp{}, (Timestamp{TimestampStatus::Valid, 0}));
    EXPECT_EQ(Timestamp::MakeNull(), (Timestamp{TimestampStatus::Null, 0}));
    EXPECT_EQ(static_cast<int>(TimestampStatus::Invalid), 1);
}

TEST(Timestamp, FromPartsCountsFrom1601) {
    EXPECT_EQ(Ticks(Date(1601, 1, 1)), 0);
    EXPECT_EQ(Ticks(Date(1601, 1, 2)), 864'000'000'000);
    // One second is 10,000,000 ticks, 2 ms are 20,000, 3 microseconds are 30 and 400 ns are 4.
    EXPECT_EQ(Ticks(Date(1601, 1, 1, 0, 0, 1, 2, 3, 400)), 10'000'000 + 20'000 + 30 + 4);
    // 1970-01-01 lies 11644473600 s after 1601-01-01.
    EXPECT_EQ(Ticks(Date(1970, 1, 1)), 11'644'473'600LL * 10'000'000);
}

TEST(Timestamp, FromPartsRefusesYearAndMonthOutOfRange) {
    const DateParts refused[] = {Date(2008, 0, 1), Date(2008, 13, 1), Date(29001, 1, 1),
                                 Date(-29001, 12, 31)};
    for (const DateParts& p : refused) {
        EXPECT_EQ(FromParts(p), (Timestamp{TimestampStatus::Invalid, 0}))
            << p.civil.year << "-" << p.civil.month;
    }
    // The end of the year 29000 is about 8.65 * 10^18 ticks, still below the 64-bit limit of 9.22
    // * 10^18.
    EXPECT_TRUE(FromParts(Date(29000, 12, 31)).IsValid());
    EXPECT_TRUE(FromParts(Date(-27000, 1, 1)).IsValid());
    // Years before about -27600 do not fit 64-bit ticks.
    EXPECT_EQ(FromParts(Date(-29000, 1, 1)), Timestamp::MakeInvalid());
}

TEST(Timestamp, LeapYearsFollowTheGregorianRule) {
    const struct {
        DateParts from, to;
        std::int64_t days;
    } cases[] = {
        {Date(2008, 2, 29), Date(2008, 3, 1), 1},     {Date(2000, 2, 28), Date(2000, 3, 1), 2},
        {Date(1900, 2, 28), Date(1900, 3, 1), 1},     {Date(2100, 2, 28), Date(2100, 3, 1), 1},
        {Date(2024, 1, 1), Date(2025, 1, 1), 366},    {Date(2023, 1, 1), Date(2024, 1, 1), 365},
        {Date(1601, 1, 1), Date(2001, 1, 1), 146097},
    };
    // 2000 is divisible by 400 and has a 29 February, 1900 and 2100 are not and have none. The
    // last case spans a full 400-year cycle: 400 * 365 + 97 = 146097 days.
    for (const auto& c : cases) {
        EXPECT_EQ(Ticks(c.to) - Ticks(c.from), c.days * kTicksPerDay) << c.from.civil.year;
    }
}

TEST(Timestamp, OverflowingPartsCarryAndNanosecondsRound) {
    EXPECT_EQ(Ticks(Date(2008, 12, 14, 10, 39, 60)), Ticks(Date(2008, 12, 14, 10, 40, 0)));
    EXPECT_EQ(Ticks(Date(2008, 12, 14, 23, 60, 0)), Ticks(Date(2008, 12, 15, 0, 0, 0)));
    // A carry can run through every field: hour 24 on 31 December ends up in the next year.
    EXPECT_EQ(Ticks(Date(2008, 12, 31, 24, 0, 0)), Ticks(Date(2009, 1, 1)));
    EXPECT_EQ(Ticks(Date(2008, 1, 1, 0, 0, 0, 1500)), Ticks(Date(2008, 1, 1, 0, 0, 1, 500)));
    EXPECT_EQ(Ticks(Date(1601, 1, 1, 0, 0, 0, 0, 0, 149)), 1);
    // Nanoseconds round to the nearest tick with halves going up, so 149 gives 1 and 150 gives 2.
    EXPECT_EQ(Ticks(Date(1601, 1, 1, 0, 0, 0, 0, 0, 150)), 2);
    // The nanosecond field may exceed 999: 999,950 ns are 9999.5 ticks and round up to 10,000, one
    // whole millisecond.
    EXPECT_EQ(Ticks(Date(1601, 1, 1, 0, 0, 0, 0, 0, 999'950)), 10'000);
}

TEST(Timestamp, ToPartsGivesCalendarWeekdayAndDayOfYear) {
    const struct {
        DateParts date;
        int dayOfYear, dayOfWeek;
    } cases[] = {
        {Date(1601, 1, 1), 1, 1},                            // a Monday
        {Date(2008, 12, 14, 10, 39, 5, 7, 8, 900), 349, 0},  // a Sunday
        {Date(2000, 2, 29, 23, 59, 59, 999, 999, 900), 60, 2},
        {Date(2000, 12, 31), 366, 0},
        {Date(2001, 1, 1), 1, 1},
        {Date(1900, 3, 1), 60, 4},
        {Date(2026, 12, 15, 6, 0, 0), 349, 2},
    };
    // Weekdays count from Sunday as 0 and days of the year from 1. The whole structure is
    // compared, so both fields must be filled in before the check.
    for (const auto& c : cases) {
        DateParts expected = c.date;
        expected.dayOfYear = c.dayOfYear;
        expected.dayOfWeek = c.dayOfWeek;
        EXPECT_EQ(ToParts(Ticks(c.date)), expected)
            << c.date.civil.year << "-" << c.date.civil.month;
    }
}

TEST(Timestamp, ToPartsInvertsFromPartsOverFiveCenturies) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> ticks(0, Ticks(Date(2400, 1, 1)));
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t t = ticks(random);
        // Only this direction can be exact for any value: several sets of parts, such as second 60
        // and the next minute, lead to the same ticks.
        ASSERT_EQ(Ticks(ToParts(t)), t);
    }
}

TEST(Timestamp, DifferencePrefersNullOverInvalid) {
    const Timestamp valid = Timestamp::FromTicks(50);
    const Timestamp invalid = Timestamp::MakeInvalid();
    const Timestamp null = Timestamp::MakeNull();
    const struct {
        Timestamp a, b, expected;
    } cases[] = {
        {valid, Timestamp::FromTicks(80), Timestamp::FromTicks(-30)},
        {valid, null, null},
        {null, valid, null},
        {invalid, null, null},
        {invalid, valid, invalid},
        {valid, invalid, invalid},
    };
    // The second time is subtracted from the first, 50 - 80 = -30. If either side is null the
    // result is null, even when the other is invalid.
    for (const auto& c : cases) EXPECT_EQ(Difference(c.a, c.b), c.expected);
    // A null difference counts as 0 ms, so a caller who must tell it from two equal times has to
    // look at the status.
    EXPECT_EQ(TotalMilliseconds(Difference(valid, null)), 0);
}

TEST(Timestamp, TotalMillisecondsTruncatesTowardZero) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-15'000, -1}, {9'999, 0}, {10'000, 1}, {-9'999, 0}, {-20'000, -2}};
    // -15,000 ticks are -1.5 ms and give -1, where rounding down would give -2.
    for (const auto& [ticks, ms] : cases)
        EXPECT_EQ(TotalMilliseconds(Timestamp::FromTicks(ticks)), ms);
}

TEST(Timestamp, NowIsTheLocalClock) {
    const Timestamp before = Now();
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    const Timestamp expected = FromParts(Date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                              local.tm_hour, local.tm_min, local.tm_sec));
    ASSERT_TRUE(before.IsValid());
    // time() yields whole seconds and is read after Now(), so the two may differ by a fraction or
    // straddle a change of second.
    EXPECT_LE(std::llabs(before.ticks - expected.ticks), 2 * kTicksPerSecond);
    EXPECT_EQ(before.ticks % kTicksPerMillisecond, 0);
}

TEST(TimestampFormat, NullAndBadBuffersLeaveTheBufferAlone) {
    char buffer[16] = "untouched";
    EXPECT_EQ(Format(Timestamp::MakeNull(), buffer, sizeof buffer, "%Y"), nullptr);
    EXPECT_EQ(Format(Timestamp{}, buffer, 0, "%Y"), nullptr);
    EXPECT_EQ(Format(Timestamp{}, nullptr, 16, "%Y"), nullptr);
    EXPECT_STREQ(buffer, "untouched");
}

TEST(TimestampFormat, InvalidWritesInvalidDatetimeCutToCapacity) {
    char buffer[32];
    EXPECT_EQ(Format(Timestamp::MakeInvalid(), buffer, sizeof buffer, "%Y"), buffer);
    EXPECT_STREQ(buffer, "Invalid datetime");
    // Eight bytes hold seven characters and the terminating NUL.
    EXPECT_EQ(Format(Timestamp::MakeInvalid(), buffer, 8, "%Y"), buffer);
    EXPECT_STREQ(buffer, "Invalid");
}

TEST(TimestampFormat, PatternsAndExtraTokens) {
    // The three sub-second fields have different values and digit counts, so that mixed-up tokens
    // or missing padding would show.
    const Timestamp t = FromParts(Date(2008, 12, 14, 10, 39, 5, 7, 42, 300));
    const struct {
        const char* pattern;
        int capacity;
        const char* expected;
    } cases[] = {
        {"%d.%m.%Y %H:%M:%S: ", 29, "14.12.2008 10:39:05: "},
        {"%H:%M:%S.%s", 64, "10:39:05.007"},
        {"%H:%M:%S.%#s", 64, "10:39:05.7"},
        {"%u|%#u|%n|%#n", 64, "042|42|300|300"},
        {"%s %s %A %j", 64, "007 007 Sunday 349"},
        // "%S.007" needs exactly 7 bytes with its NUL.
        {"%S.%s", 7, "05.007"},
        // Too small for the finished text: empty rather than undefined.
        {"%d.%m.%Y %H:%M:%S: ", 21, ""},
    };
    // Here %s, %u and %n mean milliseconds, microseconds and nanoseconds, not what strftime makes
    // of them, and # drops the leading zeros. The full date text has 21 characters and needs 22
    // bytes, so a capacity of 21 yields an empty string, unlike the invalid text, which is cut.
    for (const auto& c : cases) {
        char buffer[64];
        // Filling the buffer first makes a missing terminator or an unwritten buffer visible.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(Format(t, buffer, c.capacity, c.pattern), buffer) << c.pattern;
        EXPECT_STREQ(buffer, c.expected) << c.pattern;
    }
}

}  // namespace
}  // namespace pagora
