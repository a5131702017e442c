#pragma once
// The one place that turns a moment into the parts the local clock on the wall shows, and back,
// in the zone of the process (TZ, /etc/localtime). Everything the programs print, name or judge
// in local time takes its parts from here.

#include <ctime>
#include <optional>
#include <string>

#include "common/CivilDateTime.h"

namespace pagora {

// The local date and time of a moment (seconds since 1970, UTC); nothing when the system cannot
// convert it.
std::optional<CivilDateTime> LocalDateTimeOf(std::time_t seconds);

// The moment the local clock shows these parts, daylight saving by the zone's rules; parts out of
// range carry into the next unit (24:00 is the next day's 00:00, day 0 the month before's last).
// Nothing when the system cannot convert them.
std::optional<std::time_t> LocalMoment(const CivilDateTime& parts);

// The local calendar parts of a moment, with the weekday, the day of the year, daylight saving
// and the offset from UTC; nothing when the system cannot convert it.
std::optional<std::tm> LocalParts(std::time_t seconds);

// The local parts, or every part zero when the moment cannot be converted.
std::tm LocalPartsOrZero(std::time_t seconds);

// strftime of the local parts (at most 63 bytes).
std::string FormatLocalTime(std::time_t seconds, const char* pattern);

}  // namespace pagora
