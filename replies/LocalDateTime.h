#pragma once
// The replies' texts name their alarm's moment the way the alarm SMS does ("04.01.2027
// 14:02:10"); the conversion from seconds since 1970 is a seam, so that the texts do not depend
// on the machine's time zone in a test.

#include <cstdint>
#include <functional>
#include <string>

#include "common/CivilDateTime.h"

namespace pagora {

// Seconds since 1970 (UTC) as local time.
using LocalTimeOf = std::function<CivilDateTime(std::int64_t)>;

// "dd.mm.YYYY hh:mm:ss", as the alarm SMS and the run log write a moment.
std::string FormatAlarmDateTime(const CivilDateTime& moment);

// The machine's local time (common/LocalTime: the TZ of the process).
CivilDateTime SystemLocalTime(std::int64_t secondsSince1970);

}  // namespace pagora
