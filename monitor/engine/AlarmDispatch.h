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
#include <vector>

#include "common/AlarmOutputs.h"
#include "common/SenderProcess.h"
#include "detector/DetectorPorts.h"

namespace pagora {

class ModemGate;
class ProgressCheck;

// The incidents as the dispatch sees them (IncidentDesk in the monitor).
class AlarmIncidents {
public:
    virtual ~AlarmIncidents() = default;
    // On the capture worker: the id of the incident the alarm belongs to (loop in
    // Windows-1252). An alarm an earlier monitor left is judged at the moment it was heard
    // (heardAt, seconds since 1970), so that it joins the incident it began or joined then.
    // Must not wait.
    virtual std::string Alarm(const std::string& alarmId, const std::string& loop,
                              std::optional<std::int64_t> heardAt = std::nullopt) = 0;
    // Whether a member who had an incident's SMS gets no second one (incidents of several
    // alarms at all).
    virtual bool SkipsWhoHadIt() const = 0;
    // On a launcher before its sender starts: the numbers that already had the incident's SMS.
    // May wait a little.
    virtual std::vector<std::string> SentNumbers(const std::string& incidentId) = 0;
    // On a launcher while its sender runs: an SMS of the incident was confirmed.
    virtual void Sent(const std::string& incidentId, std::int32_t personId,
                      const std::string& number) = 0;
};

// A run after an alarm, in the turns of the alarm runs: the re-alarm or the summary.
struct FollowUpRun {
    std::string loop;                 // Windows-1252
    std::string incidentId;           // whose members are left out (the re-alarm); empty: nobody
    std::vector<std::string> groups;  // Windows-1252
    std::string text;                 // Windows-1252, one SMS
    std::string scenario;             // the run log's word for it, UTF-8
};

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
    // The incidents the alarms form; null: every alarm on its own, without an incident id.
    std::shared_ptr<AlarmIncidents> incidents;
    // The modem watch's gate, for runs after an alarm (the alarm runs pass it in the outputs).
    std::shared_ptr<ModemGate> modemGate;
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

    // A run after an alarm: it takes the next turn like an alarm (any thread; never waits). It
    // is neither in the alarm log nor in the queue file, and the outputs hear only its faults.
    void RunAfterAlarm(FollowUpRun run);

    // The alarms an earlier monitor left unsent in the queue file: each sent now (one too old is
    // only reported), and a monitor that hung reported. Once, before the capture starts.
    void SendLeftAlarms();

    // The operator's fault command (empty: none), for runs that end from now on. The one copy
    // in the monitor: the window's own faults read it here.
    void SetFaultCommand(const std::string& program);
    std::string FaultCommand() const;

    // PagoraQueue.txt as this dispatch writes it.
    std::string QueuePath() const;

    // Runs taken and done: the alarms and the runs after an alarm.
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
