/*
 * Builds a plan with values that are easily lost when a plan is stored and read back, and compares
 * two plans field by field. MakeEntry supplies the dates for SamplePlan, and ExpectPlansEqual goes
 * down through loops, groups, periods and persons, leaving the dates to the two smaller helpers.
 * Lists are checked for equal size before they are indexed, since a shorter second list would
 * otherwise be read past its end.
 */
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
    // The repeated "Atemschutz" and the name "Fehlt", which no group below bears, have to survive
    // as they stand, in this order.
    plan.loops.push_back({"Schleife 1", {"Atemschutz", "Fehlt", "Atemschutz"}});
    // The literal is split because a hex escape takes every hex digit that follows, so the "a" of
    // "alarm" would become part of \xDF.
    plan.loops.push_back(
        {"Gro\xDF"
         "alarm",
         {}});
    PlanGroup group;
    group.name = "Atemschutz";
    group.active = false;
    group.persons.push_back(
        {17, true, false, "+49 (0)170 12-34", "", "Zugf\xFChrer", "Anna", "M\xFCller"});
    group.persons.push_back({18, false, true, "", "0170/1234", "", "Bernd", "Bauer"});
    group.periods.emplace_back(MakeEntry(2008, 5, 1, 0, 0, 0), MakeEntry(2008, 5, 31, 23, 59, 59));
    // Neither side is a date set from parts, so this pair covers entries without an ordinary
    // value.
    group.periods.emplace_back(DateEntry(), DateEntry(DateTimeValue(0, DateStatus::Invalid)));
    group.dailyWindows.emplace_back(MakeEntry(2000, 1, 1, 6, 0, 0),
                                    MakeEntry(2000, 1, 1, 22, 0, 0));
    group.weekdays = {true, false, true, false, true, false, true};
    plan.groups.push_back(group);
    plan.groups.push_back(PlanGroup{"Leer", true, {}, {}, {}, {}});
    plan.waitMs = 250;
    plan.timeoutMs = 400;
    plan.comPort = 3;
    return plan;
}

// The number is compared only for a valid date; for other states equal status is enough.
inline void ExpectEntriesEqual(const DateEntry& a, const DateEntry& b) {
    EXPECT_EQ(a.value.status, b.value.status);
    if (a.value.status == DateStatus::Valid) {
        EXPECT_DOUBLE_EQ(a.value.value, b.value.value);
    }
}

inline void ExpectPairsEqual(const std::vector<DatePair>& a, const std::vector<DatePair>& b) {
    // A failed ASSERT leaves only this helper, so ExpectPlansEqual still goes on to the next
    // field.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ExpectEntriesEqual(a[i].first, b[i].first);
        ExpectEntriesEqual(a[i].second, b[i].second);
    }
}

inline void ExpectPlansEqual(const AlarmPlan& a, const AlarmPlan& b) {
    EXPECT_EQ(a.waitMs, b.waitMs);
    EXPECT_EQ(a.timeoutMs, b.timeoutMs);
    EXPECT_EQ(a.comPort, b.comPort);
    ASSERT_EQ(a.loops.size(), b.loops.size());
    for (std::size_t i = 0; i < a.loops.size(); ++i) {
        EXPECT_EQ(a.loops[i].name, b.loops[i].name);
        EXPECT_EQ(a.loops[i].groupNames, b.loops[i].groupNames);
    }
    ASSERT_EQ(a.groups.size(), b.groups.size());
    for (std::size_t i = 0; i < a.groups.size(); ++i) {
        const PlanGroup& ga = a.groups[i];
        const PlanGroup& gb = b.groups[i];
        EXPECT_EQ(ga.name, gb.name);
        EXPECT_EQ(ga.active, gb.active);
        EXPECT_EQ(ga.weekdays, gb.weekdays);
        ExpectPairsEqual(ga.periods, gb.periods);
        ExpectPairsEqual(ga.dailyWindows, gb.dailyWindows);
        // A different number of persons ends the whole comparison here, so later groups are not
        // reported.
        ASSERT_EQ(ga.persons.size(), gb.persons.size());
        for (std::size_t j = 0; j < ga.persons.size(); ++j) {
            const PlanPerson& pa = ga.persons[j];
            const PlanPerson& pb = gb.persons[j];
            EXPECT_EQ(pa.personId, pb.personId);
            EXPECT_EQ(pa.useNumber1, pb.useNumber1);
            EXPECT_EQ(pa.useNumber2, pb.useNumber2);
            EXPECT_EQ(pa.number1, pb.number1);
            EXPECT_EQ(pa.number2, pb.number2);
            EXPECT_EQ(pa.remark, pb.remark);
            EXPECT_EQ(pa.namePart1, pb.namePart1);
            EXPECT_EQ(pa.namePart2, pb.namePart2);
        }
    }
}

}  // namespace pagora::test
