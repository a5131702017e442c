/*
 * Moments go through localtime_r one way and mktime the other. tm counts years from 1900 and
 * months from 0, CivilDateTime holds the plain calendar numbers, so both directions shift them. A
 * failed conversion gives nullopt, except when formatting, which goes on with a zeroed tm.
 */
#include "common/LocalTime.h"

namespace pagora {

std::optional<std::tm> LocalParts(std::time_t seconds) {
    std::tm parts{};
    if (::localtime_r(&seconds, &parts) == nullptr) return std::nullopt;
    return parts;
}

std::tm LocalPartsOrZero(std::time_t seconds) { return LocalParts(seconds).value_or(std::tm{}); }

std::optional<CivilDateTime> LocalDateTimeOf(std::time_t seconds) {
    const std::optional<std::tm> local = LocalParts(seconds);
    if (!local) return std::nullopt;
    return CivilDateTime{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                         local->tm_hour,        local->tm_min,     local->tm_sec};
}

std::optional<std::time_t> LocalMoment(const CivilDateTime& parts) {
    std::tm fields{};
    fields.tm_year = parts.year - 1900;
    fields.tm_mon = parts.month - 1;
    fields.tm_mday = parts.day;
    fields.tm_hour = parts.hour;
    fields.tm_min = parts.minute;
    fields.tm_sec = parts.second;
    // Lets mktime decide about daylight saving; the 0 from the empty tm would claim standard time.
    fields.tm_isdst = -1;
    fields.tm_wday = -1;  // mktime sets it on success: -1 is a real second before 1970
    const std::time_t moment = std::mktime(&fields);
    if (moment == static_cast<std::time_t>(-1) && fields.tm_wday < 0) return std::nullopt;
    return moment;
}

std::string FormatLocalTime(std::time_t seconds, const char* pattern) {
    // An unconvertible moment still prints: "%Y-%m-%d" gives 1900-01-00.
    const std::tm parts = LocalPartsOrZero(seconds);
    char text[64] = "";
    std::strftime(text, sizeof text, pattern, &parts);
    return text;
}

}  // namespace pagora
