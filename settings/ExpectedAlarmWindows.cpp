#include "settings/ExpectedAlarmWindows.h"

#include <algorithm>

#include "common/CivilDate.h"
#include "common/LocalTime.h"

namespace pagora {

namespace {

constexpr long long kDaySeconds = 86400;

long long OffsetAt(std::time_t moment) { return LocalPartsOrZero(moment).tm_gmtoff; }

// The moment the local clock shows `localSeconds` (seconds since 1970-01-01 00:00 of the local
// calendar). Once a year the hour of the change to summer time does not exist and the hour of
// the change back exists twice; the window must still be judged once and sensibly:
// - a time shown twice counts at its first showing (still summer time), so the window lies
//   where the clock first shows it and is not judged again an hour later;
// - a time never shown is moved forward by the length of the gap (02:30 becomes 03:30 summer
//   time): it is read with the offset in force before the change, which is the moment 02:30
//   winter time would have been, and what mktime and most schedulers make of such a time.
// A zone changes its offset at most once within a day either side, so the offsets a day before
// and a day after are the only candidates.
std::time_t MomentOfLocal(long long localSeconds) {
    const long long before = OffsetAt(static_cast<std::time_t>(localSeconds - kDaySeconds));
    const long long after = OffsetAt(static_cast<std::time_t>(localSeconds + kDaySeconds));
    const auto shows = [&](long long moment) {
        return moment + OffsetAt(static_cast<std::time_t>(moment)) == localSeconds;
    };
    const long long first = localSeconds - before;
    const long long second = localSeconds - after;
    if (shows(first) && shows(second)) return static_cast<std::time_t>(std::min(first, second));
    if (shows(second)) return static_cast<std::time_t>(second);
    return static_cast<std::time_t>(first);  // shown, or in the gap: the offset before it
}

long long LocalDayOf(std::time_t moment) {
    return FloorDiv(static_cast<long long>(moment) + OffsetAt(moment), kDaySeconds);
}

}  // namespace

ExpectedAlarmWindow WindowOnDay(const ExpectedAlarmSettings& entry, long long days) {
    ExpectedAlarmWindow window;
    window.middle = MomentOfLocal(days * kDaySeconds + entry.secondOfDay);
    const std::time_t half = static_cast<std::time_t>(entry.windowMinutes) * 60;
    window.open = window.middle - half;
    window.close = window.middle + half;
    return window;
}

std::optional<ExpectedAlarmWindow> NextExpectedWindow(const ExpectedAlarmSettings& entry,
                                                      std::time_t after) {
    // A window of the day before may still be open; within eight days every weekday comes.
    const long long today = LocalDayOf(after);
    for (long long day = today - 1; day <= today + 8; ++day) {
        if (!entry.weekdays[static_cast<std::size_t>(MondayFirstIndex(WeekdayOfDays(day)))]) {
            continue;
        }
        const ExpectedAlarmWindow window = WindowOnDay(entry, day);
        if (window.close > after) return window;
    }
    return std::nullopt;
}

std::string ExpectedWindowText(const ExpectedAlarmSettings& entry,
                               const ExpectedAlarmWindow& window) {
    static const char* const kDays[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    return std::string(kDays[LocalPartsOrZero(window.middle).tm_wday]) + " " +
           FormatLocalTime(window.middle, "%d.%m.%Y %H:%M") + " ± " +
           std::to_string(entry.windowMinutes) + " min";
}

}  // namespace pagora
