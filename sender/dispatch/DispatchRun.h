#pragma once
// One dispatch run of pagosend: from the scrambled loop argument to the SMS of every recipient
// of the due groups, with the run log. Runs on the worker thread; the window only shows lines.

#include <functional>
#include <string>

#include "common/MessageReporter.h"
#include "sender/dispatch/AlarmPlan.h"
#include "sender/dispatch/DateTimeValue.h"
#include "sender/transport/SenderClock.h"

namespace pagora {

// Caption of the sender's message boxes.
inline constexpr const char* kSenderCaption = "Zelvano Pagora";

// Time base of a run: the wall clock that dates the run and decides which groups are due, and
// the tick and sleeps of its waits. Tests pass their own to start a run at any moment.
class DispatchClock : public SenderClock {
public:
    // The current moment in seconds, as std::time gives it.
    virtual LocalSeconds Seconds() = 0;
};

DispatchClock& SystemDispatchClock();

struct DispatchContext {
    const CAlarmPlan* Plan = nullptr;
    std::string LoopArgument;                      // scrambled, raw bytes from the command line
    std::string TestNumber;                        // empty unless a test run was given one
    std::string Directory;                         // where run logs are purged and written
    std::function<void(const std::string&)> Pane;  // one Windows-1252 line per call
    MessageReporter* Reporter = nullptr;
    DispatchClock* Clock = nullptr;  // the system's clock when null
    std::string SimPinFile;  // the SIM's PIN file; empty: the SIM's state is not asked
};

// Exit codes of a complete run: every SMS due was confirmed by the phone (or none was due), or
// at least one was not (its port could not be opened, or the phone never confirmed it).
inline constexpr int kExitAllConfirmed = 0;
inline constexpr int kExitNotAllConfirmed = 3;

// The whole run. Returns the process's exit code once the run is complete and its log is
// closed: kExitAllConfirmed, kExitNotAllConfirmed, or 1 when a test run could not reach the
// phone.
int DispatchRun(const DispatchContext& context);

}  // namespace pagora
