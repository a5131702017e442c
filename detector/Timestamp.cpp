#include "detector/Timestamp.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/CivilDate.h"
#include "common/LocalTime.h"

namespace pagora {

namespace {

// The tick count starts at 0:00 of 1 January 1601.
const std::int64_t kDay1601 = DaysFromCivil(1601, 1, 1);

// Replaces every occurrence of token by value, as long as the whole text still fits capacity
// bytes with its NUL; an occurrence that would not fit stays as it is.
void ReplaceToken(std::string& text, const char* token, const char* value, int capacity) {
    const std::size_t tokenLength = std::strlen(token);
    const std::size_t valueLength = std::strlen(value);
    std::size_t at = text.find(token);
    while (at != std::string::npos) {
        if (text.size() - tokenLength + valueLength + 1 <= static_cast<std::size_t>(capacity)) {
            text.replace(at, tokenLength, value);
            at = text.find(token, at + valueLength);
        } else {
            at = text.find(token, at + tokenLength);
        }
    }
}

}  // namespace

Timestamp Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    DateParts parts;
    // A leap second (60) carries into the next minute, as any overflowing part does.
    parts.civil = LocalDateTimeOf(now.tv_sec).value_or(CivilDateTime{1900, 1, 0});
    parts.millisecond = static_cast<std::int32_t>(now.tv_nsec / 1'000'000);
    return FromParts(parts);
}

Timestamp FromParts(const DateParts& parts) {
    const std::int64_t year = parts.civil.year;
    if (year < -29000 || year > 29000 || parts.civil.month < 1 || parts.civil.month > 12) {
        return Timestamp::MakeInvalid();
    }
    const std::int64_t nanoRounded = static_cast<std::int64_t>(parts.nanosecond) + 50;
    const std::int64_t micro = parts.microsecond + nanoRounded / 1000;
    const std::int64_t milli = parts.millisecond + micro / 1000;
    const std::int64_t second = parts.civil.second + milli / 1000;
    const std::int64_t minute = parts.civil.minute + second / 60;
    const std::int64_t hour = parts.civil.hour + minute / 60;

    // The day is not range-tested either: it counts on from the first of the month.
    const std::int64_t days =
        DaysFromCivil(year, parts.civil.month, parts.civil.day) + hour / 24 - kDay1601;
    const std::int64_t seconds =
        days * 86400 + (hour % 24) * 3600 + (minute % 60) * 60 + second % 60;
    const std::int64_t fraction =
        (milli % 1000) * 10'000 + (micro % 1000) * 10 + (nanoRounded / 100) % 10;
    // The earliest years of the accepted range lie beyond what 64-bit ticks can count.
    std::int64_t ticks = 0;
    if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks) ||
        __builtin_add_overflow(ticks, fraction, &ticks)) {
        return Timestamp::MakeInvalid();
    }
    return Timestamp::FromTicks(ticks);
}

DateParts ToParts(std::int64_t ticks) {
    DateParts parts;
    // Floor division keeps the arithmetic exact for ticks before 1601 as well.
    const CivilDate date = CivilFromDays(FloorDiv(ticks, kTicksPerDay) + kDay1601);
    parts.civil.year = static_cast<int>(date.year);
    parts.civil.month = date.month;
    parts.civil.day = date.day;
    parts.dayOfYear = date.dayOfYear;
    parts.dayOfWeek = date.weekday;

    const std::int64_t secondOfDay = FloorDiv(ticks, kTicksPerSecond) % 86400;
    const std::int64_t secondOfDayPositive = (secondOfDay + 86400) % 86400;
    parts.civil.hour = static_cast<std::int32_t>(secondOfDayPositive / 3600);
    parts.civil.minute = static_cast<std::int32_t>(secondOfDayPositive / 60 % 60);
    parts.civil.second = static_cast<std::int32_t>(secondOfDayPositive % 60);
    const std::int64_t rest = ticks - FloorDiv(ticks, kTicksPerSecond) * kTicksPerSecond;
    parts.millisecond = static_cast<std::int32_t>(rest / 10 / 1000);
    parts.microsecond = static_cast<std::int32_t>(rest / 10 % 1000);
    parts.nanosecond = static_cast<std::int32_t>(rest % 10 * 100);
    return parts;
}

Timestamp Difference(const Timestamp& a, const Timestamp& b) {
    if (a.IsNull() || b.IsNull()) return Timestamp::MakeNull();
    if (!a.IsValid() || !b.IsValid()) return Timestamp::MakeInvalid();
    return Timestamp::FromTicks(a.ticks - b.ticks);
}

std::int64_t TotalMilliseconds(const Timestamp& timestamp) {
    return timestamp.ticks / kTicksPerMillisecond;
}

char* Format(const Timestamp& timestamp, char* buffer, int capacity, const char* pattern) {
    if (buffer == nullptr || capacity <= 0 || timestamp.IsNull()) return nullptr;
    // Unlike a bare byte copy, the buffer always ends with a NUL, also when the text is cut.
    if (!timestamp.IsValid()) {
        std::snprintf(buffer, static_cast<std::size_t>(capacity), "%s", "Invalid datetime");
        return buffer;
    }
    const DateParts parts = ToParts(timestamp.ticks);

    std::string text = pattern != nullptr ? pattern : "";
    if (text.size() >= static_cast<std::size_t>(capacity)) text.resize(capacity - 1);

    char value[16];
    const struct {
        const char* padded;
        const char* plain;
        int number;
    } tokens[] = {{"%s", "%#s", parts.millisecond},
                  {"%u", "%#u", parts.microsecond},
                  {"%n", "%#n", parts.nanosecond}};
    for (const auto& token : tokens) {
        std::snprintf(value, sizeof value, "%03d", token.number);
        ReplaceToken(text, token.padded, value, capacity);
        std::snprintf(value, sizeof value, "%d", token.number);
        ReplaceToken(text, token.plain, value, capacity);
    }

    std::tm fields{};
    fields.tm_year = parts.civil.year - 1900;
    fields.tm_mon = parts.civil.month - 1;
    fields.tm_mday = parts.civil.day;
    fields.tm_hour = parts.civil.hour;
    fields.tm_min = parts.civil.minute;
    fields.tm_sec = parts.civil.second;
    fields.tm_wday = parts.dayOfWeek;
    fields.tm_yday = parts.dayOfYear - 1;
    fields.tm_isdst = 0;
    fields.tm_zone = "";
    // A result that does not fit leaves an empty text rather than an undefined one.
    if (std::strftime(buffer, static_cast<std::size_t>(capacity), text.c_str(), &fields) == 0) {
        buffer[0] = '\0';
    }
    return buffer;
}

}  // namespace pagora
