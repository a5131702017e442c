// The test alarms of pagora-admin check: when each [[system.expected_alarm]] is next due, so that
// the operator sees the time the monitor will judge (local time, summer time included).

#include "admin/check/Checklist.h"
#include "settings/ExpectedAlarmWindows.h"

namespace pagora {

void CheckExpectedAlarms(const CheckOptions& options, Checklist& list, std::time_t now) {
    for (const ExpectedAlarmSettings& entry : options.expectedAlarms) {
        const std::string point = "Probealarm der Schleife " + entry.loop;
        if (const std::optional<ExpectedAlarmWindow> next = NextExpectedWindow(entry, now)) {
            list.Ok(point, "nächster " + ExpectedWindowText(entry, *next) +
                               "; bleibt er aus, meldet der Monitor eine Störung (test-alarm)");
        } else {
            list.Warning(point, "kein Wochentag gesetzt: er wird nie erwartet");
        }
    }
}

}  // namespace pagora
