#pragma once
// A small alarm plan for the tests, and comparison of plans field by field.

#include <gtest/gtest.h>

#include "plan/AlarmPlan.h"

namespace pagora::test {

inline DateEntry MakeEntry(int y, int mo, int d, int h, int mi, int s) {
    DateTimeValue v;
    v.SetFromParts(y, mo, d, h, mi, s);
    return DateEntry(v);
}

inline AlarmPlan SamplePlan() {
    AlarmPlan plan;
    plan.Loops.push_back({"Schleife 1", {"Atemschutz", "Fehlt", "Atemschutz"}});
    plan.Loops.push_back(
        {"Gro\xDF"
         "alarm",
         {}});
    PlanGroup group;
    group.Name = "Atemschutz";
    group.Active = false;
    group.Persons.push_back(
        {17, true, false, "+49 (0)170 12-34", "", "Zugf\xFChrer", "Anna", "M\xFCller"});
    group.Persons.push_back({18, false, true, "", "0170/1234", "", "Bernd", "Bauer"});
    group.Periods.emplace_back(MakeEntry(2008, 5, 1, 0, 0, 0), MakeEntry(2008, 5, 31, 23, 59, 59));
    group.Periods.emplace_back(DateEntry(), DateEntry(DateTimeValue(0, DateStatus::Invalid)));
    group.DailyWindows.emplace_back(MakeEntry(2000, 1, 1, 6, 0, 0),
                                    MakeEntry(2000, 1, 1, 22, 0, 0));
    group.Weekdays = {true, false, true, false, true, false, true};
    plan.Groups.push_back(group);
    plan.Groups.push_back(PlanGroup{"Leer", true, {}, {}, {}, {}});
    plan.WaitMs = 250;
    plan.TimeoutMs = 400;
    plan.ComPort = 3;
    return plan;
}

inline void ExpectEntriesEqual(const DateEntry& a, const DateEntry& b) {
    EXPECT_EQ(a.value.status, b.value.status);
    if (a.value.status == DateStatus::Valid) {
        EXPECT_DOUBLE_EQ(a.value.value, b.value.value);
    }
}

inline void ExpectPairsEqual(const std::vector<DatePair>& a, const std::vector<DatePair>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ExpectEntriesEqual(a[i].first, b[i].first);
        ExpectEntriesEqual(a[i].second, b[i].second);
    }
}

inline void ExpectPlansEqual(const AlarmPlan& a, const AlarmPlan& b) {
    EXPECT_EQ(a.WaitMs, b.WaitMs);
    EXPECT_EQ(a.TimeoutMs, b.TimeoutMs);
    EXPECT_EQ(a.ComPort, b.ComPort);
    ASSERT_EQ(a.Loops.size(), b.Loops.size());
    for (std::size_t i = 0; i < a.Loops.size(); ++i) {
        EXPECT_EQ(a.Loops[i].Name, b.Loops[i].Name);
        EXPECT_EQ(a.Loops[i].GroupNames, b.Loops[i].GroupNames);
    }
    ASSERT_EQ(a.Groups.size(), b.Groups.size());
    for (std::size_t i = 0; i < a.Groups.size(); ++i) {
        const PlanGroup& ga = a.Groups[i];
        const PlanGroup& gb = b.Groups[i];
        EXPECT_EQ(ga.Name, gb.Name);
        EXPECT_EQ(ga.Active, gb.Active);
        EXPECT_EQ(ga.Weekdays, gb.Weekdays);
        ExpectPairsEqual(ga.Periods, gb.Periods);
        ExpectPairsEqual(ga.DailyWindows, gb.DailyWindows);
        ASSERT_EQ(ga.Persons.size(), gb.Persons.size());
        for (std::size_t j = 0; j < ga.Persons.size(); ++j) {
            const PlanPerson& pa = ga.Persons[j];
            const PlanPerson& pb = gb.Persons[j];
            EXPECT_EQ(pa.PersonId, pb.PersonId);
            EXPECT_EQ(pa.UseNumber1, pb.UseNumber1);
            EXPECT_EQ(pa.UseNumber2, pb.UseNumber2);
            EXPECT_EQ(pa.Number1, pb.Number1);
            EXPECT_EQ(pa.Number2, pb.Number2);
            EXPECT_EQ(pa.Remark, pb.Remark);
            EXPECT_EQ(pa.NamePart1, pb.NamePart1);
            EXPECT_EQ(pa.NamePart2, pb.NamePart2);
        }
    }
}

}  // namespace pagora::test
