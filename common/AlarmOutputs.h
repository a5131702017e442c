#pragma once
// The monitor's seam to the world beyond SMS (broker, webhooks, a standby's decision). The
// alarm dispatch calls it; every call returns at once except SenderWanted, which a standby
// receiver answers only when it knows whether its primary has done the job. The launcher asks
// before it takes its turn, so an alarm whose answer is still out holds up no other.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/SenderProcess.h"
#include "common/SirenSignal.h"

namespace pagora {

// The input's level over the last minutes, for the status.
struct InputLevelStatus {
    std::string state;                // none, ok, silent, stuck, clipping
    std::optional<double> levelDbfs;  // mean square; nothing: silence
    std::optional<double> peakDbfs;
    double clippedPercent = 0.0;
    int minutes = 0;
};

// A test alarm of [[system.expected_alarm]], heard in its window or not.
struct TestAlarmOutcome {
    std::string loop;  // UTF-8
    bool heard = false;
    std::chrono::system_clock::time_point expected;  // the window's middle
    std::optional<std::chrono::system_clock::time_point> heardAt;
    std::optional<double> levelDbfs;  // the loudest block as the alarm was recognised
    std::string result;               // the run's result (German); empty when not heard
    std::string sentence;             // the journal line or the fault's sentence (German)
};

// The modem watch's last look at one modem, for the retained status (UTF-8 texts).
struct ModemStatus {
    std::string device;
    bool answered = false;
    bool registered = false;
    std::string operatorName;      // empty: not known
    std::optional<int> signalDbm;  // nothing: not measured
    std::chrono::system_clock::time_point checkedAt{};
    // The last SMS to the modem's own number that came back, and when it was sent.
    std::optional<std::chrono::milliseconds> roundTrip;
    std::chrono::system_clock::time_point roundTripAt{};
};

// The announcement after an alarm's tones, complete on disk.
struct RecordingOutcome {
    std::string loop;  // Windows-1252
    std::chrono::system_clock::time_point alarmTime;
    std::string path;  // the file itself, for an upload
    std::string fileName;
    double seconds = 0.0;
    double peakDbfs = 0.0;
};

// One alarmed member of an incident and the answer that counts now (UTF-8 texts).
struct IncidentResponder {
    std::int32_t personId = 0;
    std::string name;
    std::vector<std::string> functions;  // free words, as written
    std::string answer;                  // coming, later, declined, unclear; empty: no reply yet
    std::optional<int> minutes;          // "komme 10": 10
    std::string text;                    // the reply as it came
    std::chrono::system_clock::time_point repliedAt{};
};

// An incident's tally, after every change: an alarm joined, an SMS confirmed, a reply, the
// re-alarm moment.
struct IncidentStatus {
    std::string incidentId;          // the first alarm's id
    std::vector<std::string> loops;  // UTF-8, in the order they were alarmed
    std::chrono::system_clock::time_point firstAlarm{};
    int coming = 0;
    int later = 0;
    int declined = 0;
    int unclear = 0;
    int open = 0;  // alarmed, no reply yet
    std::map<std::string, int> comingByFunction;
    // What the loops' re-alarm rules ask for (the largest minimum per function, 0: no rule).
    std::map<std::string, int> minFunctions;
    int minResponders = 0;
    bool escalated = false;
    std::vector<IncidentResponder> responders;  // every alarmed member, in the order alarmed
};

// One reply as it was counted, for the incident it counts for.
struct ReplyStatus {
    std::string incidentId;
    std::int32_t personId = 0;
    std::string name;
    std::string answer;  // coming, later, declined, unclear
    std::optional<int> minutes;
    std::string text;
    std::chrono::system_clock::time_point repliedAt{};
};

class AlarmOutputs {
public:
    virtual ~AlarmOutputs() = default;
    // On the capture worker, right after the alarm's log line. Must not wait.
    virtual void AlarmRaised(int ticket, const std::string& loop,
                             std::chrono::system_clock::time_point when) = 0;
    // Right before AlarmRaised, on the same thread, for an alarm whose call the siren's double
    // tone followed. Must not wait.
    virtual void AlarmSignal(int /*ticket*/, const SirenSignal& /*signal*/) {}
    // Right after AlarmRaised, for an alarm whose signal alarms nobody on its loop: no sender
    // will run for it (SenderWanted is never asked). Must not wait.
    virtual void AlarmSilent(int /*ticket*/, const std::string& /*loop*/) {}
    // Right before AlarmRaised, on the same thread, when the alarm is one of an incident: its
    // id, which the alarm's events carry from then on. Must not wait.
    virtual void AlarmIncident(int /*ticket*/, const std::string& /*incidentId*/) {}
    // Right after AlarmRaised, on the same thread: whether SenderWanted for this alarm will wait
    // for an answer from elsewhere (a standby's primary). Such an alarm does not keep later
    // alarms from their turns while it waits. Must not wait.
    virtual bool SenderDecisionPending(int /*ticket*/) { return false; }
    // On the alarm's launcher thread before its turn: whether this monitor's sender is to run.
    virtual bool SenderWanted(int ticket, const std::string& loop) = 0;
    // On the launcher thread as the sender starts, with the run's limit.
    virtual void SenderStarted(int /*ticket*/, const std::string& /*loop*/,
                               std::uint32_t /*limitMs*/) {}
    // On the launcher thread each time the running sender says an SMS was confirmed.
    virtual void SenderConfirmed(int /*ticket*/, const std::string& /*loop*/, int /*confirmed*/,
                                 int /*due*/) {}
    // On the launcher thread after the sender run. runLogPath: the run log it wrote, empty when
    // none is known.
    virtual void SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                             const std::string& runLogPath) = 0;
    // Capture running again (true) or down (false). Must not wait.
    virtual void CaptureState(bool listening) = 0;
    // A fault the operator is to hear of: the fault command's three arguments (kind sms, sender,
    // capture, config; subject and sentence UTF-8). Must not wait.
    virtual void Fault(const std::string& kind, const std::string& subject,
                       const std::string& sentence) = 0;
    // The cause of an open fault of this kind and subject went away (sentence: the all-clear,
    // German, UTF-8); also said by a Fault whose sentence is an all-clear. Must not wait.
    virtual void FaultCleared(const std::string& /*kind*/, const std::string& /*subject*/,
                              const std::string& /*sentence*/) {}
    // The modem watch's latest look, one entry per modem; on the watch's thread. Must not wait.
    virtual void ModemState(const std::vector<ModemStatus>& /*modems*/) {}
    // On the window thread, about once a minute. Must not wait.
    virtual void InputLevel(const InputLevelStatus& /*level*/) {}
    // On the window thread when a test alarm's run ended or its window closed. Must not wait.
    virtual void TestAlarm(const TestAlarmOutcome& /*outcome*/) {}
    // On the recorder's thread when a recording is complete. Must not wait.
    virtual void Recording(const RecordingOutcome& /*recording*/) {}
    // On the replies' owner thread after every change of an incident's tally. Must not wait.
    virtual void IncidentChanged(const IncidentStatus& /*incident*/) {}
    // On the replies' owner thread for each reply counted for an incident. Must not wait.
    virtual void ReplyReceived(const ReplyStatus& /*reply*/) {}
};

// Outputs in front of other outputs: every call goes on unchanged (none behind: SMS only, and
// every sender is wanted). Those in front override what they add to.
class ForwardingOutputs : public AlarmOutputs {
public:
    explicit ForwardingOutputs(std::shared_ptr<AlarmOutputs> inner) : mInner(std::move(inner)) {}

    void AlarmRaised(int ticket, const std::string& loop,
                     std::chrono::system_clock::time_point when) override {
        if (mInner) mInner->AlarmRaised(ticket, loop, when);
    }
    void AlarmSignal(int ticket, const SirenSignal& signal) override {
        if (mInner) mInner->AlarmSignal(ticket, signal);
    }
    void AlarmSilent(int ticket, const std::string& loop) override {
        if (mInner) mInner->AlarmSilent(ticket, loop);
    }
    void AlarmIncident(int ticket, const std::string& incidentId) override {
        if (mInner) mInner->AlarmIncident(ticket, incidentId);
    }
    bool SenderDecisionPending(int ticket) override {
        return mInner && mInner->SenderDecisionPending(ticket);
    }
    bool SenderWanted(int ticket, const std::string& loop) override {
        return !mInner || mInner->SenderWanted(ticket, loop);
    }
    void SenderStarted(int ticket, const std::string& loop, std::uint32_t limitMs) override {
        if (mInner) mInner->SenderStarted(ticket, loop, limitMs);
    }
    void SenderConfirmed(int ticket, const std::string& loop, int confirmed, int due) override {
        if (mInner) mInner->SenderConfirmed(ticket, loop, confirmed, due);
    }
    void SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                     const std::string& runLogPath) override {
        if (mInner) mInner->SenderEnded(ticket, loop, run, runLogPath);
    }
    void CaptureState(bool listening) override {
        if (mInner) mInner->CaptureState(listening);
    }
    void Fault(const std::string& kind, const std::string& subject,
               const std::string& sentence) override {
        if (mInner) mInner->Fault(kind, subject, sentence);
    }
    void FaultCleared(const std::string& kind, const std::string& subject,
                      const std::string& sentence) override {
        if (mInner) mInner->FaultCleared(kind, subject, sentence);
    }
    void ModemState(const std::vector<ModemStatus>& modems) override {
        if (mInner) mInner->ModemState(modems);
    }
    void InputLevel(const InputLevelStatus& level) override {
        if (mInner) mInner->InputLevel(level);
    }
    void TestAlarm(const TestAlarmOutcome& outcome) override {
        if (mInner) mInner->TestAlarm(outcome);
    }
    void Recording(const RecordingOutcome& recording) override {
        if (mInner) mInner->Recording(recording);
    }
    void IncidentChanged(const IncidentStatus& incident) override {
        if (mInner) mInner->IncidentChanged(incident);
    }
    void ReplyReceived(const ReplyStatus& reply) override {
        if (mInner) mInner->ReplyReceived(reply);
    }

private:
    const std::shared_ptr<AlarmOutputs> mInner;
};

}  // namespace pagora
