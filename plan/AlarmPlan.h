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
    std::int32_t personId = 0;
    bool useNumber1 = false;
    bool useNumber2 = false;
    std::string number1;
    std::string number2;
    std::string remark;
    std::string namePart1;
    std::string namePart2;
};

using DatePair = std::pair<DateEntry, DateEntry>;

struct PlanGroup {
    std::string name;
    bool active = true;
    std::vector<PlanPerson> persons;
    // Empty: always.
    std::vector<DatePair> periods;
    // Only the time of day counts; empty: all day.
    std::vector<DatePair> dailyWindows;
    // Monday first: index 0 Monday .. 6 Sunday.
    std::array<bool, 7> weekdays{true, true, true, true, true, true, true};
};

struct PlanLoop {
    std::string name;
    std::vector<std::string> groupNames;
};

inline constexpr std::int32_t kDefaultWaitMs = 6000;
inline constexpr std::int32_t kDefaultTimeoutMs = 5000;

class AlarmPlan {
public:
    std::vector<PlanLoop> loops;
    std::vector<PlanGroup> groups;
    std::int32_t waitMs = kDefaultWaitMs;
    std::int32_t timeoutMs = kDefaultTimeoutMs;
    std::int32_t comPort = 0;

    // First loop / group whose name equals `name` byte for byte, or nullptr.
    const PlanLoop* FindLoop(const std::string& name) const;
    const PlanGroup* FindGroup(const std::string& name) const;
};

}  // namespace pagora
