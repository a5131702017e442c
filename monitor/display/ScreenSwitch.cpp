#include "monitor/display/ScreenSwitch.h"

namespace pagora {

std::optional<ScreenSwitch::Command> ScreenSwitch::Step(bool alarmView, int alarmStarts,
                                                        int minuteOfDay) {
    const bool newAlarm = alarmStarts != mAlarmStarts;
    mAlarmStarts = alarmStarts;
    const bool wanted = alarmView || InDailySpans(mStayOn, minuteOfDay);
    const std::optional<bool> before = mOn;
    mOn = wanted;
    // Every alarm switches on again: somebody may have switched the screen off by hand.
    if (wanted && (newAlarm || before != true)) return Command::On;
    if (!wanted && before == true) return Command::Off;
    return std::nullopt;
}

}  // namespace pagora
