#pragma once
// The one civil date and time of the programs' own dates: what a calendar and a clock on the wall
// show, without a zone. The moments of the alarm plan's files (DateTimeValue), the detector's
// ticks (Timestamp) and the admin's TOML dates are codecs over it; common/LocalTime turns a
// moment into it and back.

namespace pagora {

struct CivilDateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

}  // namespace pagora
