#pragma once
// What happens to a recognised alarm: two entries in the log pane at once, one line in
// PagoraLog.txt and one in the alarm queue (written and synced by the alarm files' writer, off
// the capture worker), and a launcher thread that starts the sender once that line is on the
// disk and all earlier alarms' senders have ended, ends it at the run's limit and names every
// end other than "all confirmed". A new monitor sends what an old one left in the queue.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/AlarmOutputs.h"
#include "common/SenderProcess.h"
#include "detector/DetectorPorts.h"

namespace pagora {

class ProgressCheck;

// The log pane of the main window. Called on the worker thread; must not wait for the window
// thread.
class AlarmLogPane {
public:
    virtual ~AlarmLogPane() = default;
    virtual void Append(const std::string& cp1252Text) = 0;
};

struct DispatchOptions {
    std::string logPath;        // empty: PagoraLog.txt in the data directory
    std::string queuePath;      // empty: PagoraQueue.txt beside the log
    std::string senderProgram;  // empty: pagosend beside the program
    // Longest run of one sender; 0: from the alarm plan beside the sender (PlanRunLimitMs).
    std::uint32_t runLimitMs = 0;
    std::uint32_t graceMs = kSenderGraceMs;  // SIGTERM to SIGKILL at the limit
    // Starts a detached thread running the job; false when no thread could be made.
    std::function<bool(std::function<void()>)> startThread;
    // Broker, webhooks, a standby's decision; null: SMS only. Shared with the launchers, which
    // may outlive the window.
    std::shared_ptr<AlarmOutputs> outputs;
    // The service watchdog's check: the writer and every launcher are parts of it (null: none).
    std::shared_ptr<ProgressCheck> progress;
    // How long a launcher waits for its alarm's line to be on the disk before its sender starts
    // all the same.
    std::chrono::milliseconds lineWait{10000};
};

class AlarmDispatch final : public AlarmSink {
public:
    explicit AlarmDispatch(AlarmLogPane& pane, DispatchOptions options = {});
    ~AlarmDispatch() override;

    // Appends to the pane, hands the lines to the writer and the name to a new launcher thread,
    // and returns: it never waits for a disk, the journal or a process (the capture worker
    // calls it under CaptureLock).
    void RaiseAlarm(const std::string& loopName) override;
    // The same for a loop that waited for the siren's double tone: the signal's name goes into
    // the pane, the alarm line, the journal, the outputs and the sender's text. A silent signal
    // is logged and told to the outputs, and no sender runs.
    void RaiseSirenAlarm(const std::string& loopName, const std::optional<SirenSignal>& signal,
                         std::int64_t sinceCallMs) override;

    // The alarms an earlier monitor left unsent in the queue file: each sent now (one too old is
    // only reported), and a monitor that hung reported. Once, before the capture starts.
    void SendLeftAlarms();

    // The operator's fault command (empty: none), for runs that end from now on. The one copy
    // in the monitor: the window's own faults read it here.
    void SetFaultCommand(const std::string& program);
    std::string FaultCommand() const;

    // PagoraQueue.txt as this dispatch writes it.
    std::string QueuePath() const;

    int AlarmsIssued() const;
    int AlarmsFinished() const;

    struct Shared;  // shared with the launcher threads; opaque outside AlarmDispatch.cpp

private:
    void Raise(const std::string& loopName, const std::optional<SirenSignal>& signal);

    AlarmLogPane& mPane;
    std::shared_ptr<Shared> mShared;  // launchers keep it alive after the window is gone
};

// The limit of one run of the sender `senderProgram` from the alarm plan beside it: for every
// recipient of the loop's groups (whether due or not), or for one recipient when loop is empty
// (a test run). A plan that cannot be read gives the least limit; the sender then ends at once.
// PAGORA_RUN_LIMIT_MS in our own environment overrides it (RunLimitMs).
std::uint32_t PlanRunLimitMs(const std::string& senderProgram,
                             const std::optional<std::string>& loop);

// Starts a detached std::thread; false when the system refused one.
bool StartDetachedThread(std::function<void()> job);

}  // namespace pagora
