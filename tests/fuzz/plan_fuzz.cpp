// Random bytes as the alarm plan file: reading never fails, a plan that is not read leaves the
// old one alone, a plan read and written back reads the same, and a dispatch run's decisions on
// it (due groups, recipients, alarm text) hold their limits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "modem/SmsMessage.h"
#include "plan/AlarmPlan.h"
#include "plan/DispatchPlanning.h"
#include "plan/PlanLoader.h"
#include "plan/PlanWriter.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using namespace pagora;

// The four-iterator form of std::equal also compares the lengths, so a lost or added pair counts
// as a difference.
bool SameDates(const std::vector<DatePair>& a, const std::vector<DatePair>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const DatePair& x, const DatePair& y) {
            return x.first.value.IsEqual(y.first.value) && x.second.value.IsEqual(y.second.value);
        });
}

bool SamePerson(const PlanPerson& a, const PlanPerson& b) {
    return a.personId == b.personId && a.useNumber1 == b.useNumber1 &&
           a.useNumber2 == b.useNumber2 && a.number1 == b.number1 && a.number2 == b.number2 &&
           a.remark == b.remark && a.namePart1 == b.namePart1 && a.namePart2 == b.namePart2;
}

// Persons, periods and windows are compared position by position, so a changed order is a
// difference too.
bool SameGroup(const PlanGroup& a, const PlanGroup& b) {
    return a.name == b.name && a.active == b.active && a.weekdays == b.weekdays &&
           std::equal(a.persons.begin(), a.persons.end(), b.persons.begin(), b.persons.end(),
                      SamePerson) &&
           SameDates(a.periods, b.periods) && SameDates(a.dailyWindows, b.dailyWindows);
}

bool SamePlan(const AlarmPlan& a, const AlarmPlan& b) {
    return a.waitMs == b.waitMs && a.timeoutMs == b.timeoutMs && a.comPort == b.comPort &&
           std::equal(a.loops.begin(), a.loops.end(), b.loops.begin(), b.loops.end(),
                      [](const PlanLoop& x, const PlanLoop& y) {
                          return x.name == y.name && x.groupNames == y.groupNames;
                      }) &&
           std::equal(a.groups.begin(), a.groups.end(), b.groups.begin(), b.groups.end(),
                      SameGroup);
}

// True for an empty text as well, which is why Dispatch tests for emptiness separately.
bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a run does with the plan when every loop raises an alarm.
void Dispatch(const AlarmPlan& plan) {
    // A fixed start instead of the current time, so that the same input always takes the same
    // path.
    DateTimeValue runStart;
    runStart.SetFromParts(2026, 12, 15, 4, 30, 15);
    // One list serves the whole run and is handed to every CollectRecipients call, so it must live
    // outside the loops.
    SentList sent;
    for (const PlanLoop& loop : plan.loops) {
        const std::string text = BuildAlarmText(loop.name, runStart);
        FUZZ_CHECK(text.size() <= kAlarmTextMaxCharacters);
        FUZZ_CHECK(CountSeptets(text) <= kAlarmTextMaxSeptets);
        for (const std::string& name : loop.groupNames) {
            const PlanGroup* group = plan.FindGroup(name);
            FUZZ_CHECK(group == nullptr || group->name == name);
            // A loop may name a group the plan lacks, so group can be null here. The dereference
            // below relies on IsGroupDue answering false for null.
            if (!IsGroupDue(group, runStart, runStart.GetDayOfWeek(), runStart)) continue;
            for (const Recipient& recipient : CollectRecipients(*group, sent)) {
                FUZZ_CHECK(!recipient.digits.empty() && AllDigits(recipient.digits));
            }
        }
    }
    // Formats the dates of all groups, including those no loop names or that aren't due. The texts
    // are dropped; the calls only have to cope with whatever dates the file gave.
    for (const PlanGroup& group : plan.groups) {
        for (const DatePair& period : group.periods) {
            period.first.value.FormatDateTime(kLogTimeFormat);
            period.second.value.FormatDateTime(kLogTimeFormat);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    AlarmPlan plan;
    // The odd port and the loop "kept" are marks: a reading that fails must leave both in place
    // and add no group.
    plan.comPort = -7;
    plan.loops.push_back({"kept", {"kept"}});
    const PlanLoadResult result = ParsePlan(bytes, plan);
    if (result != PlanLoadResult::Loaded) {
        FUZZ_CHECK(plan.comPort == -7 && plan.loops.size() == 1 && plan.groups.empty());
        // Older is the one unsuccessful result without a message; each of the others must have a
        // text.
        FUZZ_CHECK(PlanLoadMessage(result).empty() == (result == PlanLoadResult::Older));
        return 0;
    }

    AlarmPlan again;
    // The second reading starts from a fresh plan, so nothing can match merely by being left over
    // from the first.
    FUZZ_CHECK(ParsePlan(WritePlan(plan), again) == PlanLoadResult::Loaded);
    // The comparison is with the first reading, not with the input bytes, so the written file may
    // differ from the input in form as long as it reads the same.
    FUZZ_CHECK(SamePlan(plan, again));

    Dispatch(plan);
    return 0;
}
