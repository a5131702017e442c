#pragma once
// The alarm plan as read from SMSConfig2.dat: which groups each loop alarms, when each group
// may be alarmed, the numbers of its persons, and the three settings of the phone link.
// Texts are Windows-1252 bytes, already unscrambled.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plan/DateTimeValue.h"

namespace pagora {

struct PlanPerson {
    std::int32_t PersonId = 0;
    bool UseNumber1 = false;
    bool UseNumber2 = false;
    std::string Number1;
    std::string Number2;
    std::string Remark;
    std::string NamePart1;
    std::string NamePart2;
};

using DatePair = std::pair<DateEntry, DateEntry>;

struct PlanGroup {
    std::string Name;
    bool Active = true;
    std::vector<PlanPerson> Persons;
    // Empty: always.
    std::vector<DatePair> Periods;
    // Only the time of day counts; empty: all day.
    std::vector<DatePair> DailyWindows;
    // Monday first: index 0 Monday .. 6 Sunday.
    std::array<bool, 7> Weekdays{true, true, true, true, true, true, true};
};

struct PlanLoop {
    std::string Name;
    std::vector<std::string> GroupNames;
};

inline constexpr std::int32_t kDefaultWaitMs = 6000;
inline constexpr std::int32_t kDefaultTimeoutMs = 5000;

class AlarmPlan {
public:
    std::vector<PlanLoop> Loops;
    std::vector<PlanGroup> Groups;
    std::int32_t WaitMs = kDefaultWaitMs;
    std::int32_t TimeoutMs = kDefaultTimeoutMs;
    std::int32_t ComPort = 0;

    // First loop / group whose name equals `name` byte for byte, or nullptr.
    const PlanLoop* FindLoop(const std::string& name) const;
    const PlanGroup* FindGroup(const std::string& name) const;
};

}  // namespace pagora
