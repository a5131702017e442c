#pragma once
// The one place that turns a moment into the parts the local clock on the wall shows, in the
// zone of the process (TZ, /etc/localtime). Everything the programs print, name or judge in
// local time takes its parts from here.

#include <ctime>
#include <optional>
#include <string>

namespace pagora {

// The local calendar parts of a moment (seconds since 1970, UTC), with the weekday, the day of
// the year, daylight saving and the offset from UTC; nothing when the system cannot convert it.
std::optional<std::tm> LocalParts(std::time_t seconds);

// The local parts, or every part zero when the moment cannot be converted.
std::tm LocalPartsOrZero(std::time_t seconds);

// strftime of the local parts (at most 63 bytes).
std::string FormatLocalTime(std::time_t seconds, const char* pattern);

}  // namespace pagora
