#pragma once
// One dispatch run of pagosend: from the scrambled loop argument to the SMS of every recipient
// of the due groups, with the run log. Runs on the worker thread; the window only shows lines.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/MessageReporter.h"
#include "modem/SenderClock.h"
#include "plan/AlarmPlan.h"
#include "plan/DateTimeValue.h"
#include "plan/PlanLoader.h"

namespace pagora {

// Time base of a run: the wall clock that dates the run and decides which groups are due, and
// the tick and sleeps of its waits. Tests pass their own to start a run at any moment.
class DispatchClock : public SenderClock {
public:
    // The current moment in seconds, as std::time gives it.
    virtual LocalSeconds Seconds() = 0;
};

DispatchClock& SystemDispatchClock();

struct DispatchContext {
    const AlarmPlan* plan = nullptr;
    PlanLoadResult planResult = PlanLoadResult::Loaded;  // how the plan file was read
    std::string loopArgument;                      // scrambled, raw bytes from the command line
    std::string testNumber;                        // empty unless a test run was given one
    std::string directory;                         // where run logs are purged and written
    std::function<void(const std::string&)> pane;  // one Windows-1252 line per call
    MessageReporter* reporter = nullptr;
    DispatchClock* clock = nullptr;  // the system's clock when null
    std::string simPinFile;          // the SIM's PIN file; empty: the SIM's state is not asked
    bool replyHint = false;          // an alarm's SMS says how to answer ([system.replies])
    // The moment the alarm was heard: every group is judged at it and the SMS names it. Empty:
    // the run's start.
    std::optional<LocalSeconds> alarmMoment;
    // The siren's signal heard after the call (Windows-1252): the SMS names it. Empty: none.
    std::string signal;
    std::uint32_t runLimitMs = 0;        // 0: from the plan's recipients, time-out and wait
    std::uint32_t modemRetryMs = 10000;  // a lost modem is tried again this often
    // Lines for the sender's standard error and modem faults (UTF-8); standard error when
    // empty (a fault line then starts with the monitor's fault marker).
    std::function<void(const std::string&)> errorLine;
    std::function<void(const std::string&)> fault;
    // The spool the members' replies go into between the SMS (empty: they stay in the modems
    // for the monitor's watch), and how often each modem's store is read.
    std::string replySpool = {};
    std::uint32_t replyReadEveryMs = 10000;

    // A run of an incident: each confirmed SMS is named on the error line with person and
    // number (SentLine); the numbers that already had the incident's SMS are left out.
    std::string incidentId;
    std::vector<std::string> incidentSent;
    std::string countryCode = "49";  // for telling two forms of one line apart
    // A run after the alarm: these groups instead of the loop's, this SMS text instead of the
    // alarm's (Windows-1252), named in the run log with this word (UTF-8).
    std::vector<std::string> groups;
    std::string text;
    std::string scenario;
};

// The whole run. Returns the process's exit code (common/SenderProcess.h) once the run is
// complete and its log is closed.
int DispatchRun(const DispatchContext& context);

}  // namespace pagora
