#include "replies/LocalDateTime.h"

#include <cstdio>
#include <ctime>

namespace pagora {

std::string FormatAlarmDateTime(const LocalDateTime& moment) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", moment.day, moment.month,
                  moment.year, moment.hour, moment.minute, moment.second);
    return text;
}

LocalDateTime SystemLocalTime(std::int64_t secondsSince1970) {
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm parts{};
    if (::localtime_r(&time, &parts) == nullptr) return {};
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace pagora
