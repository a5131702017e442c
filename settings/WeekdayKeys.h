#pragma once
// The weekdays as the configuration files write them, Monday first: the groups' days of the
// alarm plan and the days of an expected test alarm.

#include <array>

namespace pagora {

inline constexpr std::array<const char*, 7> kWeekdayKeys = {"mon", "tue", "wed", "thu",
                                                            "fri", "sat", "sun"};

}  // namespace pagora
