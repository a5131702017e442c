#pragma once
// What happens to a recognised alarm: one line in PagoraLog.txt, two entries in the log pane,
// and a launcher thread that starts the sender when all earlier alarms' senders have ended,
// ends it at the run's limit and names every end other than "all confirmed".

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/AlarmOutputs.h"
#include "common/SenderProcess.h"
#include "monitor/core/DetectorPorts.h"

namespace pagora {

// The log pane of the main window. Called on the worker thread; must not wait for the window
// thread.
class AlarmLogPane {
public:
    virtual ~AlarmLogPane() = default;
    virtual void Append(const std::string& cp1252Text) = 0;
};

struct DispatchOptions {
    std::string logPath;        // empty: PagoraLog.txt beside the program
    std::string senderProgram;  // empty: pagosend beside the program
    // Longest run of one sender; 0: from the alarm plan beside the sender (PlanRunLimitMs).
    std::uint32_t runLimitMs = 0;
    std::uint32_t graceMs = kSenderGraceMs;  // SIGTERM to SIGKILL at the limit
    // Starts a detached thread running the job; false when no thread could be made.
    std::function<bool(std::function<void()>)> startThread;
    // Broker, webhooks, a standby's decision; null: SMS only. Shared with the launchers, which
    // may outlive the window.
    std::shared_ptr<AlarmOutputs> outputs;
};

class AlarmDispatch final : public AlarmSink {
public:
    explicit AlarmDispatch(AlarmLogPane& pane, DispatchOptions options = {});
    ~AlarmDispatch() override;

    // Logs, appends to the pane and hands the name to a new launcher thread; returns once the
    // launcher has taken it (or at once when no thread could be started).
    void RaiseAlarm(const std::string& loopName) override;

    // The operator's fault command (empty: none), for runs that end from now on. The one copy
    // in the monitor: the window's own faults read it here.
    void SetFaultCommand(const std::string& program);
    std::string FaultCommand() const;

    int AlarmsIssued() const;
    int AlarmsFinished() const;

    struct Shared;  // shared with the launcher threads; opaque outside AlarmDispatch.cpp

private:
    AlarmLogPane& mPane;
    std::shared_ptr<Shared> mShared;  // launchers keep it alive after the window is gone
};

// A fault for the operator: the fault command (empty: none) and, when there are outputs, the
// broker's fault topic and the webhooks, with the same kind, subject and sentence (UTF-8).
void ReportFault(AlarmOutputs* outputs, const std::string& faultCommand, const char* kind,
                 const std::string& subject, const std::string& sentence);

// The limit of one run of the sender `senderProgram` from the alarm plan beside it: for every
// recipient of the loop's groups (whether due or not), or for one recipient when loop is empty
// (a test run). A plan that cannot be read gives the least limit; the sender then ends at once.
// PAGORA_RUN_LIMIT_MS in our own environment overrides it (RunLimitMs).
std::uint32_t PlanRunLimitMs(const std::string& senderProgram,
                             const std::optional<std::string>& loop);

// Starts a detached std::thread; false when the system refused one.
bool StartDetachedThread(std::function<void()> job);

}  // namespace pagora
