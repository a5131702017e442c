#pragma once
// The sender's calendar values. DateTimeValue counts days since 1899-12-30 00:00 local time as a
// double (the fraction is the time of day, negative days keep a positive time fraction), which
// is how the alarm plan stores its dates. LocalSeconds are POSIX seconds used for file ages and
// the send form's pickers. Everything works in the machine's local zone.

#include <cstdint>
#include <string>

#include "common/CivilDateTime.h"

namespace pagora {

enum class DateStatus : std::int32_t { Valid = 0, Invalid = 1, Null = 2 };

using LocalSeconds = std::int64_t;

class DateTimeValue {
public:
    DateTimeValue() = default;
    DateTimeValue(double value, DateStatus status) : value(value), status(status) {}

    // Validates the parts (nothing is normalised) and returns the new status.
    DateStatus SetFromParts(int year, int month, int day, int hour, int minute, int second);
    // Today's local date at 00:00:00.
    void SetToToday();
    // Local date and time of a moment.
    static DateTimeValue FromLocalSeconds(LocalSeconds seconds);
    // Local date and time of the current moment.
    static DateTimeValue Now();

    bool IsEarlier(const DateTimeValue& other) const;
    // Same status and, for valid values, the same day count.
    bool IsEqual(const DateTimeValue& other) const;

    // strftime of the value's parts; "" when Null, "Invalid DateTime" when it cannot be split.
    std::string FormatDateTime(const char* format) const;

    // Calendar parts of the value, rounded to the nearest second; false when the status is not
    // Valid or the value lies outside the years 100..9999.
    bool GetParts(CivilDateTime& parts) const;
    // Single parts for callers that treat a failed split as -1.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // 0 = Sunday .. 6 = Saturday, -1 when the value cannot be split.
    int GetDayOfWeek() const;

    double value = 0.0;
    DateStatus status = DateStatus::Valid;
};

// Element of the alarm plan's date lists. Copies keep whole seconds only.
class DateEntry {
public:
    DateEntry();
    explicit DateEntry(const DateTimeValue& value) : value(value) {}
    DateEntry(const DateEntry& other);
    DateEntry& operator=(const DateEntry& other);
    virtual ~DateEntry() = default;

    DateTimeValue value;

private:
    void CopyPartsFrom(const DateEntry& other);
};

// The moment the local clock shows these parts (common/LocalTime: out-of-range parts carry, 24:00
// is the next day's 00:00, daylight saving by the zone's rules). Throws std::invalid_argument when
// the conversion fails.
LocalSeconds MakeLocalSeconds(const CivilDateTime& parts);
// A UTC moment (such as a file's modification time) taken to local calendar parts and back,
// with the daylight-saving state left to the zone's rules.
LocalSeconds LocalSecondsFromUtc(std::int64_t utcSeconds);

// Convenience for the formats the run uses.
inline constexpr const char* kLogTimeFormat = "%d.%m.%Y %H:%M:%S";
inline constexpr const char* kLogFileNameFormat = "%Y-%m-%d-%H-%M-%S";

}  // namespace pagora
