#pragma once
// The monitor's seam to the world beyond SMS (broker, webhooks, a standby's decision). The
// alarm dispatch calls it; every call returns at once except SenderWanted, which a standby
// receiver answers only when it knows whether its primary has done the job. The launcher asks
// before it takes its turn, so an alarm whose answer is still out holds up no other.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/SenderProcess.h"

namespace pagora {

class AlarmOutputs {
public:
    virtual ~AlarmOutputs() = default;
    // On the capture worker, right after the alarm's log line. Must not wait.
    virtual void AlarmRaised(int ticket, const std::string& loop,
                             std::chrono::system_clock::time_point when) = 0;
    // Right after AlarmRaised, on the same thread: whether SenderWanted for this alarm will wait
    // for an answer from elsewhere (a standby's primary). Such an alarm does not keep later
    // alarms from their turns while it waits. Must not wait.
    virtual bool SenderDecisionPending(int /*ticket*/) { return false; }
    // On the alarm's launcher thread before its turn: whether this monitor's sender is to run.
    virtual bool SenderWanted(int ticket, const std::string& loop) = 0;
    // On the launcher thread as the sender starts, with the run's limit.
    virtual void SenderStarted(int /*ticket*/, const std::string& /*loop*/,
                               std::uint32_t /*limitMs*/) {}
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
};

}  // namespace pagora
