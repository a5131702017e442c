#pragma once
// A moment as the brigade's clock on the wall shows it. The replies' texts name their alarm's
// moment the way the alarm SMS does ("04.01.2027 14:02:10"); the conversion from seconds since
// 1970 is a seam, so that the texts do not depend on the machine's time zone in a test.

#include <cstdint>
#include <functional>
#include <string>

namespace pagora {

struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Seconds since 1970 (UTC) as local time.
using LocalTimeOf = std::function<LocalDateTime(std::int64_t)>;

// "dd.mm.YYYY hh:mm:ss", as the alarm SMS and the run log write a moment.
std::string FormatAlarmDateTime(const LocalDateTime& moment);

// The machine's local time (common/LocalTime: the TZ of the process).
LocalDateTime SystemLocalTime(std::int64_t secondsSince1970);

}  // namespace pagora
