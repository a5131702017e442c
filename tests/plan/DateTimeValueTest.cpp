#include "plan/DateTimeValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "common/LocalTime.h"

namespace pagora {
namespace {

DateTimeValue Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    DateTimeValue v;
    v.SetFromParts(y, mo, d, h, mi, s);
    return v;
}

struct PartsCase {
    int y, mo, d, h, mi, s;
    DateStatus expected;
};

TEST(DateTimeValueTest, SetFromPartsValidatesWithoutNormalising) {
    const PartsCase cases[] = {
        {2008, 2, 29, 0, 0, 0, DateStatus::Valid},     {2007, 2, 29, 0, 0, 0, DateStatus::Invalid},
        {2008, 5, 17, 24, 0, 0, DateStatus::Invalid},  {2008, 2, 30, 0, 0, 0, DateStatus::Invalid},
        {1900, 2, 29, 0, 0, 0, DateStatus::Invalid},   {2000, 2, 29, 0, 0, 0, DateStatus::Valid},
        {100, 1, 1, 0, 0, 0, DateStatus::Valid},       {99, 12, 31, 0, 0, 0, DateStatus::Invalid},
        {9999, 12, 31, 23, 59, 59, DateStatus::Valid}, {10000, 1, 1, 0, 0, 0, DateStatus::Invalid},
        {2008, 0, 1, 0, 0, 0, DateStatus::Invalid},    {2008, 13, 1, 0, 0, 0, DateStatus::Invalid},
        {2008, 1, 0, 0, 0, 0, DateStatus::Invalid},    {2008, 1, 1, 0, 60, 0, DateStatus::Invalid},
        {2008, 1, 1, 0, 0, 60, DateStatus::Invalid},   {2008, 1, 1, -1, 0, 0, DateStatus::Invalid},
        {-1, -1, -1, -1, -1, -1, DateStatus::Invalid},
    };
    for (const PartsCase& c : cases) {
        DateTimeValue v;
        EXPECT_EQ(v.SetFromParts(c.y, c.mo, c.d, c.h, c.mi, c.s), c.expected)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
        EXPECT_EQ(v.status, c.expected);
    }
}

TEST(DateTimeValueTest, DayCountAndNegativeDaysKeepPositiveTimeFraction) {
    EXPECT_DOUBLE_EQ(Make(1899, 12, 30).value, 0.0);
    EXPECT_DOUBLE_EQ(Make(1900, 1, 1).value, 2.0);
    EXPECT_DOUBLE_EQ(Make(2008, 5, 17, 12).value, 39585.5);
    EXPECT_DOUBLE_EQ(Make(1899, 12, 29, 6).value, -1.25);
    EXPECT_DOUBLE_EQ(Make(100, 1, 1).value, -657434.0);
    EXPECT_DOUBLE_EQ(Make(9999, 12, 31).value, 2958465.0);
}

TEST(DateTimeValueTest, WholeSecondsSurviveTheRoundTrip) {
    const int dates[][6] = {{2008, 5, 17, 23, 59, 59},  {1899, 12, 29, 6, 0, 1},
                            {1800, 1, 1, 12, 34, 56},   {100, 1, 1, 0, 0, 1},
                            {9999, 12, 31, 23, 59, 59}, {2038, 1, 19, 3, 14, 7}};
    for (const auto& d : dates) {
        const DateTimeValue v = Make(d[0], d[1], d[2], d[3], d[4], d[5]);
        ASSERT_EQ(v.status, DateStatus::Valid);
        CivilDateTime p;
        ASSERT_TRUE(v.GetParts(p));
        EXPECT_EQ(p, (CivilDateTime{d[0], d[1], d[2], d[3], d[4], d[5]}));
    }
    // A value a hair below a full second still splits to that second.
    const DateTimeValue nearly(Make(2008, 5, 17, 12).value - 1e-9, DateStatus::Valid);
    EXPECT_EQ(nearly.GetHour(), 12);
    EXPECT_EQ(nearly.GetMinute(), 0);
    EXPECT_EQ(nearly.GetSecond(), 0);
    // 23:59:59.8 rounds over midnight into the next day.
    const DateTimeValue lateEvening(Make(2008, 5, 17).value + 86399.8 / 86400.0, DateStatus::Valid);
    EXPECT_EQ(lateEvening.GetDay(), 18);
    EXPECT_EQ(lateEvening.GetHour(), 0);
}

TEST(DateTimeValueTest, SplittingFailsOutsideRangeAndForOtherStatus) {
    CivilDateTime p;
    EXPECT_FALSE(DateTimeValue(3e6, DateStatus::Valid).GetParts(p));
    EXPECT_FALSE(DateTimeValue(-7e5, DateStatus::Valid).GetParts(p));
    EXPECT_FALSE(
        DateTimeValue(std::numeric_limits<double>::infinity(), DateStatus::Valid).GetParts(p));
    EXPECT_FALSE(DateTimeValue(10.0, DateStatus::Invalid).GetParts(p));
    EXPECT_FALSE(DateTimeValue(10.0, DateStatus::Null).GetParts(p));
    EXPECT_EQ(DateTimeValue(10.0, DateStatus::Null).GetYear(), -1);
    EXPECT_EQ(DateTimeValue(10.0, DateStatus::Invalid).GetDayOfWeek(), -1);
}

TEST(DateTimeValueTest, DayOfWeekCountsFromSunday) {
    EXPECT_EQ(Make(1899, 12, 30).GetDayOfWeek(), 6);  // Saturday
    EXPECT_EQ(Make(2008, 5, 18).GetDayOfWeek(), 0);   // Sunday
    EXPECT_EQ(Make(2008, 5, 19).GetDayOfWeek(), 1);   // Monday
    EXPECT_EQ(Make(1899, 12, 24).GetDayOfWeek(), 0);  // Sunday, before day 0
}

TEST(DateTimeValueTest, ComparisonsAreStrictAndNeedValidValues) {
    const DateTimeValue a = Make(2000, 1, 1, 13, 5, 0);
    const DateTimeValue b = Make(2000, 1, 1, 13, 5, 1);
    EXPECT_TRUE(a.IsEarlier(b));
    EXPECT_FALSE(b.IsEarlier(a));
    EXPECT_FALSE(a.IsEarlier(a));
    // Before 1899-12-30 a larger fraction is later in the day, though the double is smaller.
    const DateTimeValue morning = Make(1899, 12, 29, 6);
    const DateTimeValue evening = Make(1899, 12, 29, 18);
    EXPECT_TRUE(morning.IsEarlier(evening));
    EXPECT_TRUE(Make(1899, 12, 29, 23).IsEarlier(Make(1899, 12, 30, 1)));
    DateTimeValue invalid;
    invalid.SetFromParts(2007, 2, 29, 0, 0, 0);
    const DateTimeValue null(a.value, DateStatus::Null);
    for (const DateTimeValue* bad : {static_cast<const DateTimeValue*>(&invalid), &null}) {
        EXPECT_FALSE(bad->IsEarlier(b));
        EXPECT_FALSE(a.IsEarlier(*bad));
    }
}

TEST(DateTimeValueTest, FormatsWithStrftimeDirectives) {
    const DateTimeValue v = Make(2008, 5, 17, 23, 59, 59);
    EXPECT_EQ(v.FormatDateTime(kLogTimeFormat), "17.05.2008 23:59:59");
    EXPECT_EQ(v.FormatDateTime(kLogFileNameFormat), "2008-05-17-23-59-59");
    EXPECT_EQ(Make(2008, 1, 2, 3, 4, 5).FormatDateTime("%j %a"), "002 Wed");
    EXPECT_EQ(DateTimeValue(v.value, DateStatus::Null).FormatDateTime(kLogTimeFormat), "");
    DateTimeValue invalid;
    invalid.SetFromParts(2008, 5, 17, 24, 0, 0);
    EXPECT_EQ(invalid.FormatDateTime("%Y"), "Invalid DateTime");
    EXPECT_EQ(DateTimeValue(5e6, DateStatus::Valid).FormatDateTime("%Y"), "Invalid DateTime");
}

TEST(DateEntryTest, DefaultIsNullAndCopiesKeepWholeSeconds) {
    const DateEntry empty;
    EXPECT_EQ(empty.value.status, DateStatus::Null);
    EXPECT_EQ(empty.value.FormatDateTime(kLogTimeFormat), "");
    const DateEntry emptyCopy(empty);
    EXPECT_EQ(emptyCopy.value.status, DateStatus::Null);

    const DateEntry withMillis(
        DateTimeValue(Make(2008, 5, 17, 10, 0, 5).value + 0.3 / 86400.0, DateStatus::Valid));
    const DateEntry copy(withMillis);
    EXPECT_EQ(copy.value.status, DateStatus::Valid);
    EXPECT_DOUBLE_EQ(copy.value.value, Make(2008, 5, 17, 10, 0, 5).value);

    DateEntry assigned;
    assigned = DateEntry(DateTimeValue(1.0, DateStatus::Invalid));
    EXPECT_EQ(assigned.value.status, DateStatus::Invalid);
    assigned = copy;
    EXPECT_DOUBLE_EQ(assigned.value.value, copy.value.value);
}

// Local-time conversions in a zone with summer time, set through TZ for this process only.
class LocalSecondsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        mHadTz = old != nullptr;
        if (mHadTz) mOldTz = old;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (mHadTz) {
            setenv("TZ", mOldTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    bool mHadTz = false;
    std::string mOldTz;
};

TEST_F(LocalSecondsTest, MakeLocalSecondsAppliesZoneRulesAndNormalises) {
    EXPECT_EQ(MakeLocalSeconds({2008, 5, 17, 23, 59, 59}), 1211061599);  // summer time
    EXPECT_EQ(MakeLocalSeconds({2008, 1, 17, 23, 59, 59}), 1200610799);  // winter time
    EXPECT_EQ(MakeLocalSeconds({2008, 5, 17, 24, 0, 0}), 1211061600);
    EXPECT_EQ(MakeLocalSeconds({2008, 5, 17, 24, 0, 0}), MakeLocalSeconds({2008, 5, 18, 0, 0, 0}));
}

TEST_F(LocalSecondsTest, SplitIsTheInverseOfMake) {
    const LocalSeconds t = MakeLocalSeconds({2008, 5, 17, 23, 59, 59});
    const std::optional<CivilDateTime> p = LocalDateTimeOf(static_cast<std::time_t>(t));
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (CivilDateTime{2008, 5, 17, 23, 59, 59}));
    EXPECT_EQ(DateTimeValue::FromLocalSeconds(t).GetDayOfWeek(), 6);
    EXPECT_EQ(MakeLocalSeconds(*p), t);
    EXPECT_EQ(LocalSecondsFromUtc(t), t);
    EXPECT_EQ(DateTimeValue::FromLocalSeconds(t).FormatDateTime(kLogTimeFormat),
              "17.05.2008 23:59:59");
}

TEST_F(LocalSecondsTest, TodayIsMidnightOfTheCurrentDate) {
    const DateTimeValue before = DateTimeValue::FromLocalSeconds(std::time(nullptr));
    DateTimeValue today;
    today.SetToToday();
    const DateTimeValue after = DateTimeValue::FromLocalSeconds(std::time(nullptr));
    ASSERT_EQ(today.status, DateStatus::Valid);
    // Midnight may pass between the reads: today is the date of one of them.
    const auto sameDate = [&](const DateTimeValue& v) {
        return v.GetYear() == today.GetYear() && v.GetMonth() == today.GetMonth() &&
               v.GetDay() == today.GetDay();
    };
    EXPECT_TRUE(sameDate(before) || sameDate(after));
    EXPECT_EQ(today.GetHour(), 0);
    EXPECT_EQ(today.GetMinute(), 0);
    EXPECT_EQ(today.GetSecond(), 0);
}

}  // namespace
}  // namespace pagora
