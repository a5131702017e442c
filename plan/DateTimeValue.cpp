#include "plan/DateTimeValue.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

#include "common/CivilDate.h"
#include "common/LocalTime.h"

namespace pagora {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// The value counts days from 1899-12-30.
const std::int64_t kDay1899 = DaysFromCivil(1899, 12, 30);
// Days of 0100-01-01 and 9999-12-31 in that count.
const std::int64_t kFirstDay = DaysFromCivil(100, 1, 1) - kDay1899;
const std::int64_t kLastDay = DaysFromCivil(9999, 12, 31) - kDay1899;

// Parts to an OLE day value; false when the parts lie outside what the value can carry.
bool PartsToValue(int y, int mo, int d, int h, int mi, int s, double& value) {
    if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h < 0 ||
        h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) {
        return false;
    }
    const std::int64_t days = DaysFromCivil(y, mo, d) - kDay1899;
    const double fraction = (h * 3600 + mi * 60 + s) / kSecondsPerDay;
    value = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return true;
}

// A point on a linear scale: negative values carry their time of day as a positive fraction.
double Linear(double v) {
    if (v >= 0) return v;
    const double day = std::ceil(v);
    return day - (v - day);
}

}  // namespace

DateStatus DateTimeValue::SetFromParts(int year, int month, int day, int hour, int minute,
                                       int second) {
    double v = 0;
    if (!PartsToValue(year, month, day, hour, minute, second, v)) {
        status = DateStatus::Invalid;
        return status;
    }
    value = v;
    status = DateStatus::Valid;
    return status;
}

bool DateTimeValue::GetParts(CivilDateTime& parts) const {
    if (status != DateStatus::Valid || !std::isfinite(value)) return false;
    if (value < static_cast<double>(kFirstDay) - 1.0 || value > static_cast<double>(kLastDay) + 1.0)
        return false;
    double dayPart = value >= 0 ? std::floor(value) : std::ceil(value);
    double fraction = std::fabs(value - dayPart);
    std::int64_t day = static_cast<std::int64_t>(dayPart);
    // Rounding to the nearest second lets whole seconds survive the trip through the double.
    std::int64_t secs = std::llround(fraction * kSecondsPerDay);
    if (secs >= 86400) {
        secs -= 86400;
        day += 1;
    }
    if (day < kFirstDay || day > kLastDay) return false;
    const CivilDate date = CivilFromDays(day + kDay1899);
    parts = {static_cast<int>(date.year),
             date.month,
             date.day,
             static_cast<int>(secs / 3600),
             static_cast<int>(secs / 60 % 60),
             static_cast<int>(secs % 60)};
    return true;
}

int DateTimeValue::GetYear() const {
    CivilDateTime p;
    return GetParts(p) ? p.year : -1;
}
int DateTimeValue::GetMonth() const {
    CivilDateTime p;
    return GetParts(p) ? p.month : -1;
}
int DateTimeValue::GetDay() const {
    CivilDateTime p;
    return GetParts(p) ? p.day : -1;
}
int DateTimeValue::GetHour() const {
    CivilDateTime p;
    return GetParts(p) ? p.hour : -1;
}
int DateTimeValue::GetMinute() const {
    CivilDateTime p;
    return GetParts(p) ? p.minute : -1;
}
int DateTimeValue::GetSecond() const {
    CivilDateTime p;
    return GetParts(p) ? p.second : -1;
}
int DateTimeValue::GetDayOfWeek() const {
    CivilDateTime p;
    return GetParts(p) ? WeekdayOfDays(DaysFromCivil(p.year, p.month, p.day)) : -1;
}

DateTimeValue DateTimeValue::FromLocalSeconds(LocalSeconds seconds) {
    DateTimeValue result;
    const std::optional<CivilDateTime> local = LocalDateTimeOf(static_cast<std::time_t>(seconds));
    double v = 0;
    if (!local || !PartsToValue(local->year, local->month, local->day, local->hour, local->minute,
                                local->second, v)) {
        result.status = DateStatus::Invalid;
        return result;
    }
    result.value = v;
    return result;
}

DateTimeValue DateTimeValue::Now() { return FromLocalSeconds(std::time(nullptr)); }

void DateTimeValue::SetToToday() {
    const DateTimeValue now = Now();
    SetFromParts(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0);
}

bool DateTimeValue::IsEarlier(const DateTimeValue& other) const {
    if (status != DateStatus::Valid || other.status != DateStatus::Valid) return false;
    return Linear(value) < Linear(other.value);
}

bool DateTimeValue::IsEqual(const DateTimeValue& other) const {
    if (status != other.status) return false;
    return status != DateStatus::Valid || value == other.value;
}

std::string DateTimeValue::FormatDateTime(const char* format) const {
    if (status == DateStatus::Null) return {};
    CivilDateTime p;
    if (status != DateStatus::Valid || !GetParts(p)) return "Invalid DateTime";
    std::tm tm{};
    tm.tm_sec = p.second;
    tm.tm_min = p.minute;
    tm.tm_hour = p.hour;
    tm.tm_mday = p.day;
    tm.tm_mon = p.month - 1;
    tm.tm_year = p.year - 1900;
    tm.tm_wday = WeekdayOfDays(DaysFromCivil(p.year, p.month, p.day));
    tm.tm_yday =
        static_cast<int>(DaysFromCivil(p.year, p.month, p.day) - DaysFromCivil(p.year, 1, 1));
    tm.tm_isdst = 0;
    char buffer[256];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

DateEntry::DateEntry() {
    value.SetToToday();
    value.status = DateStatus::Null;
}

DateEntry::DateEntry(const DateEntry& other) {
    value.SetToToday();
    CopyPartsFrom(other);
}

DateEntry& DateEntry::operator=(const DateEntry& other) {
    if (this != &other) CopyPartsFrom(other);
    return *this;
}

void DateEntry::CopyPartsFrom(const DateEntry& other) {
    if (other.value.status == DateStatus::Null) {
        value.status = DateStatus::Null;
        return;
    }
    const DateTimeValue& v = other.value;
    value.SetFromParts(v.GetYear(), v.GetMonth(), v.GetDay(), v.GetHour(), v.GetMinute(),
                       v.GetSecond());
}

LocalSeconds MakeLocalSeconds(const CivilDateTime& parts) {
    const std::optional<std::time_t> moment = LocalMoment(parts);
    if (!moment) throw std::invalid_argument("invalid local time");
    return static_cast<LocalSeconds>(*moment);
}

LocalSeconds LocalSecondsFromUtc(std::int64_t utcSeconds) {
    const std::optional<CivilDateTime> parts =
        LocalDateTimeOf(static_cast<std::time_t>(utcSeconds));
    if (!parts) throw std::invalid_argument("invalid file time");
    // Before 1900 the clock of the day is no reason to look further.
    if (parts->year < 1900) return 0;
    return MakeLocalSeconds(*parts);
}

}  // namespace pagora
