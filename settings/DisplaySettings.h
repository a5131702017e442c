#pragma once
// [system.display]: the station display the monitor serves, for the screen by the door. Off
// unless the table names an address to listen on.

#include <string>
#include <vector>

namespace pagora {

// A span of the day in local time ("19:00-23:30"; one that ends before it starts runs over
// midnight), in minutes since midnight.
struct DailySpan {
    int fromMinute = 0;
    int toMinute = 0;
    friend bool operator==(const DailySpan&, const DailySpan&) = default;
};

struct DisplaySettings {
    std::string listen;      // "127.0.0.1:8080"; empty: no display
    std::string tokenFile;   // the secret the page asks for; required off this machine
    int alarmMinutes = 30;   // the alarm view stays this long after its incident's last event
    std::string displayOn;   // run at each alarm (absolute path, no arguments); empty: none
    std::string displayOff;  // run when the alarm view ends outside the hours below
    std::vector<DailySpan> stayOn;  // the screen stays on in these spans (a drill night)
    friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

// The address part and the port of `listen`, and whether the address is this machine only.
struct ListenAddress {
    std::string host;  // "127.0.0.1", "::1", "0.0.0.0", ... (IPv6 without brackets)
    int port = 0;
    bool loopback = false;
};

// Nothing usable when the text is no "address:port" (IPv6 in brackets): port then stays 0.
ListenAddress ParseListenAddress(const std::string& listen);

// Whether the local minute of the day `minute` lies in one of the spans.
bool InDailySpans(const std::vector<DailySpan>& spans, int minute);

}  // namespace pagora
