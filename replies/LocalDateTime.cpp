/*
 * Renders a moment as zero-padded text and converts UTC seconds to local time; when that
 * conversion yields nothing, a default CivilDateTime is returned instead of an error.
 */
#include "replies/LocalDateTime.h"

#include <cstdio>
#include <ctime>

#include "common/LocalTime.h"

namespace pagora {

std::string FormatAlarmDateTime(const CivilDateTime& moment) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", moment.day, moment.month,
                  moment.year, moment.hour, moment.minute, moment.second);
    return text;
}

CivilDateTime SystemLocalTime(std::int64_t secondsSince1970) {
    return LocalDateTimeOf(static_cast<std::time_t>(secondsSince1970)).value_or(CivilDateTime{});
}

}  // namespace pagora
