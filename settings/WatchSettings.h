#pragma once
// The watches' settings of [system]: the modem watch and the test alarms the district sends.

#include <array>
#include <optional>
#include <string>

namespace pagora {

// A test alarm the district sends at a fixed local time: the loop is to be heard within
// windowMinutes either side of secondOfDay (local civil time) on each day of `weekdays`.
struct ExpectedAlarmSettings {
    std::string loop;                // UTF-8, as the operator's TOML names it
    std::array<bool, 7> weekdays{};  // Monday first, as the plan's flags
    int secondOfDay = 0;
    int windowMinutes = 10;
    friend bool operator==(const ExpectedAlarmSettings&, const ExpectedAlarmSettings&) = default;
};

// The monitor's modem watch: every modem asked every checkMinutes (0: never), a signal below
// minDbm is a fault, and once a day at selfSmsTime ("hh:mm", local) an SMS to the modem's own
// number (empty: none) proves the way through the network.
struct ModemWatchSettings {
    int checkMinutes = 15;
    int minDbm = -105;
    std::string selfNumber;
    std::string selfSmsTime = "10:00";
    friend bool operator==(const ModemWatchSettings&, const ModemWatchSettings&) = default;
};

// Minutes after midnight of a time of day "hh:mm" (00:00 to 23:59); nothing for anything else.
std::optional<int> ParseTimeOfDay(const std::string& text);

}  // namespace pagora
