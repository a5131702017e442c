#pragma once
// The district's test alarms ([[system.expected_alarm]]): whether each window heard an alarm of
// its loop. A window that closes without one is a fault; one that heard it gets a journal line
// and a test message once the alarm's run has ended, with the level heard and the run's result.
// Knows nothing of timers or threads: the monitor calls Tick on a timer of the window thread and
// hands it alarms and run ends from there.

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/AlarmOutputs.h"
#include "settings/ExpectedAlarmWindows.h"
#include "settings/SystemSettings.h"

namespace pagora {

class ExpectedAlarmWatch {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    // A window is judged this long after it closed, so that an alarm heard in its last second
    // and still on its way to the window thread counts.
    static constexpr std::chrono::seconds kJudgeDelay{30};

    struct Fault {
        std::string loop;  // the subject
        std::string sentence;
    };
    struct Report {
        std::vector<std::string> journal;
        std::vector<Fault> faults;  // of kind "test-alarm"
        std::vector<TestAlarmOutcome> outcomes;
    };

    // Entries kept from the last call keep their state; a new one is watched from `now`.
    void SetEntries(const std::vector<ExpectedAlarmSettings>& entries, TimePoint now);

    // An alarm of `loop` (UTF-8) recognised at `when`; levelDbfs: how loud it was. True when it
    // is the test alarm of an open window; its run's end (RunEnded with the same ticket) then
    // tells.
    bool Alarm(int ticket, const std::string& loop, TimePoint when,
               std::optional<double> levelDbfs);
    // The run of alarm `ticket` ended; `result` says how (German, e.g. "20 von 20 SMS
    // bestätigt").
    Report RunEnded(int ticket, const std::string& result);
    // Judges every window closed by now.
    Report Tick(TimePoint now);

private:
    struct Watched {
        ExpectedAlarmSettings entry;
        std::time_t since = 0;  // watched from; a window that opened earlier is not judged
        std::optional<ExpectedAlarmWindow> window;
        bool heard = false;
    };
    struct Arrival {
        ExpectedAlarmSettings entry;
        ExpectedAlarmWindow window;
        TimePoint when;
        std::optional<double> levelDbfs;
    };

    std::vector<Watched> mWatched;
    std::map<int, Arrival> mArrivals;  // by ticket, until the run ends
};

// "Probealarm der Schleife Nord ist ausgeblieben …": the fault of a window that heard nothing.
std::string MissedTestAlarmSentence(const ExpectedAlarmSettings& entry,
                                    const ExpectedAlarmWindow& window);

}  // namespace pagora
