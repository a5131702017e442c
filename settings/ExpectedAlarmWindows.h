#pragma once
// When the district's test alarms are due: the windows of [[system.expected_alarm]] in local
// civil time, through the tz database as the process has it (TZ, /etc/localtime). The monitor
// judges them, pagora-admin check lists them; both take the moment as an argument.

#include <ctime>
#include <optional>
#include <string>

#include "settings/SystemSettings.h"

namespace pagora {

struct ExpectedAlarmWindow {
    std::time_t open = 0;
    std::time_t middle = 0;  // the entry's local time on that day
    std::time_t close = 0;
};

// The window of `entry` on the local date `days` (day count since 1970-01-01), whatever its
// weekday.
ExpectedAlarmWindow WindowOnDay(const ExpectedAlarmSettings& entry, long long days);

// The first window of `entry` that closes after `after`; nothing when the entry names no day.
std::optional<ExpectedAlarmWindow> NextExpectedWindow(const ExpectedAlarmSettings& entry,
                                                      std::time_t after);

// "Sa 19.12.2026 12:00 ± 10 min": the window's middle in local time and its half width.
std::string ExpectedWindowText(const ExpectedAlarmSettings& entry,
                               const ExpectedAlarmWindow& window);

}  // namespace pagora
