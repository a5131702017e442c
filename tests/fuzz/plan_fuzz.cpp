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

bool SameDates(const std::vector<DatePair>& a, const std::vector<DatePair>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const DatePair& x, const DatePair& y) {
            return x.first.value.IsEqual(y.first.value) && x.second.value.IsEqual(y.second.value);
        });
}

bool SamePerson(const PlanPerson& a, const PlanPerson& b) {
    return a.PersonId == b.PersonId && a.UseNumber1 == b.UseNumber1 &&
           a.UseNumber2 == b.UseNumber2 && a.Number1 == b.Number1 && a.Number2 == b.Number2 &&
           a.Remark == b.Remark && a.NamePart1 == b.NamePart1 && a.NamePart2 == b.NamePart2;
}

bool SameGroup(const PlanGroup& a, const PlanGroup& b) {
    return a.Name == b.Name && a.Active == b.Active && a.Weekdays == b.Weekdays &&
           std::equal(a.Persons.begin(), a.Persons.end(), b.Persons.begin(), b.Persons.end(),
                      SamePerson) &&
           SameDates(a.Periods, b.Periods) && SameDates(a.DailyWindows, b.DailyWindows);
}

bool SamePlan(const AlarmPlan& a, const AlarmPlan& b) {
    return a.WaitMs == b.WaitMs && a.TimeoutMs == b.TimeoutMs && a.ComPort == b.ComPort &&
           std::equal(a.Loops.begin(), a.Loops.end(), b.Loops.begin(), b.Loops.end(),
                      [](const PlanLoop& x, const PlanLoop& y) {
                          return x.Name == y.Name && x.GroupNames == y.GroupNames;
                      }) &&
           std::equal(a.Groups.begin(), a.Groups.end(), b.Groups.begin(), b.Groups.end(),
                      SameGroup);
}

bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a run does with the plan when every loop raises an alarm.
void Dispatch(const AlarmPlan& plan) {
    DateTimeValue runStart;
    runStart.SetFromParts(2026, 12, 15, 4, 30, 15);
    SentList sent;
    for (const PlanLoop& loop : plan.Loops) {
        const std::string text = BuildAlarmText(loop.Name, runStart);
        FUZZ_CHECK(text.size() <= kAlarmTextMaxCharacters);
        FUZZ_CHECK(CountSeptets(text) <= kAlarmTextMaxSeptets);
        for (const std::string& name : loop.GroupNames) {
            const PlanGroup* group = plan.FindGroup(name);
            FUZZ_CHECK(group == nullptr || group->Name == name);
            if (!IsGroupDue(group, runStart, runStart.GetDayOfWeek(), runStart)) continue;
            for (const Recipient& recipient : CollectRecipients(*group, sent)) {
                FUZZ_CHECK(!recipient.Digits.empty() && AllDigits(recipient.Digits));
            }
        }
    }
    for (const PlanGroup& group : plan.Groups) {
        for (const DatePair& period : group.Periods) {
            period.first.value.FormatDateTime(kLogTimeFormat);
            period.second.value.FormatDateTime(kLogTimeFormat);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    AlarmPlan plan;
    plan.ComPort = -7;
    plan.Loops.push_back({"kept", {"kept"}});
    const PlanLoadResult result = ParsePlan(bytes, plan);
    if (result != PlanLoadResult::Loaded) {
        FUZZ_CHECK(plan.ComPort == -7 && plan.Loops.size() == 1 && plan.Groups.empty());
        FUZZ_CHECK(PlanLoadMessage(result).empty() == (result == PlanLoadResult::Older));
        return 0;
    }

    AlarmPlan again;
    FUZZ_CHECK(ParsePlan(WritePlan(plan), again) == PlanLoadResult::Loaded);
    FUZZ_CHECK(SamePlan(plan, again));

    Dispatch(plan);
    return 0;
}
