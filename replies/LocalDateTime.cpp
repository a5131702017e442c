#include "replies/LocalDateTime.h"

#include <cstdio>
#include <ctime>

#include "common/LocalTime.h"

namespace pagora {

std::string FormatAlarmDateTime(const LocalDateTime& moment) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", moment.day, moment.month,
                  moment.year, moment.hour, moment.minute, moment.second);
    return text;
}

LocalDateTime SystemLocalTime(std::int64_t secondsSince1970) {
    const std::optional<std::tm> local = LocalParts(static_cast<std::time_t>(secondsSince1970));
    if (!local) return {};
    const std::tm& parts = *local;
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace pagora
