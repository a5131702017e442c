#pragma once
// The monitor's time value: 100-ns ticks since 0:00 of 1 January 1601 plus a status. Log
// stamps use local wall-clock time; the detector's time-outs use a monotonic clock with the
// same tick unit (see SteadyDetectorClock.h).

#include <cstdint>

#include "common/CivilDateTime.h"

namespace pagora {

enum class TimestampStatus : std::int32_t { Valid = 0, Invalid = 1, Null = 2 };

struct Timestamp {
    TimestampStatus status = TimestampStatus::Valid;
    // 0 whenever status is not Valid.
    std::int64_t ticks = 0;

    static Timestamp MakeNull() { return {TimestampStatus::Null, 0}; }
    static Timestamp MakeInvalid() { return {TimestampStatus::Invalid, 0}; }
    static Timestamp FromTicks(std::int64_t ticks) { return {TimestampStatus::Valid, ticks}; }
    bool IsNull() const { return status == TimestampStatus::Null; }
    bool IsValid() const { return status == TimestampStatus::Valid; }

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

inline constexpr std::int64_t kTicksPerMillisecond = 10'000;
inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
inline constexpr std::int64_t kTicksPerDay = 864'000'000'000;

// Calendar form. Proleptic Gregorian calendar; dayOfWeek 0 is Sunday, 6 Saturday.
struct DateParts {
    CivilDateTime civil{1601, 1, 1};
    std::int32_t millisecond = 0;
    std::int32_t microsecond = 0;
    std::int32_t nanosecond = 0;
    std::int32_t dayOfYear = 1;
    std::int32_t dayOfWeek = 1;

    friend bool operator==(const DateParts&, const DateParts&) = default;
};

// Current local time, to the millisecond.
Timestamp Now();

// Valid timestamp of the parts (dayOfYear and dayOfWeek ignored; overflowing parts carry into
// the next unit), or Invalid when the year lies outside -29000..29000 or the month outside 1..12.
Timestamp FromParts(const DateParts& parts);

// Calendar parts of non-negative ticks.
DateParts ToParts(std::int64_t ticks);

// a - b; Null if either is Null, else Invalid if either is Invalid.
Timestamp Difference(const Timestamp& a, const Timestamp& b);

// Ticks in whole milliseconds, truncated toward zero; the status is not looked at.
std::int64_t TotalMilliseconds(const Timestamp& timestamp);

// strftime with three extra tokens: %s / %#s millisecond, %u / %#u microsecond, %n / %#n
// nanosecond (the plain form with three digits). Returns buffer, or nullptr (buffer untouched)
// for a null buffer, a capacity below 1 or a Null timestamp. An Invalid timestamp gives
// "Invalid datetime".
char* Format(const Timestamp& timestamp, char* buffer, int capacity, const char* pattern);

}  // namespace pagora
