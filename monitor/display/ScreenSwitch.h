#pragma once
// When the station's screen is to be switched: on at each alarm and when the hours begin in
// which it stays on; off when the alarm view has ended and no such hours hold. Told the state
// now and then, it answers what to run; running it is the caller's.

#include <optional>
#include <vector>

#include "settings/DisplaySettings.h"

namespace pagora {

class ScreenSwitch {
public:
    enum class Command { On, Off };

    explicit ScreenSwitch(std::vector<DailySpan> stayOn) : mStayOn(std::move(stayOn)) {}

    // alarmStarts: how many alarm views have begun so far; minuteOfDay: local time. The first
    // call only learns the state, unless the screen is to be on.
    std::optional<Command> Step(bool alarmView, int alarmStarts, int minuteOfDay);

private:
    const std::vector<DailySpan> mStayOn;
    std::optional<bool> mOn;
    int mAlarmStarts = 0;
};

}  // namespace pagora
