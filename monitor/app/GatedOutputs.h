#pragma once
// The outputs seam with the modem gate in front: an alarm tells the modem watch to let go of the
// ports the moment it is raised, its launcher waits (briefly) until the watch has, and the
// ports stay the run's until it ended. Everything else goes on to the real outputs, if any.

#include <memory>

#include "common/AlarmOutputs.h"
#include "monitor/app/ModemGate.h"

namespace pagora {

class GatedOutputs final : public AlarmOutputs {
public:
    // inner: the broker and webhooks; null: SMS only.
    GatedOutputs(std::shared_ptr<AlarmOutputs> inner, std::shared_ptr<ModemGate> gate)
        : mInner(std::move(inner)), mGate(std::move(gate)) {}

    void AlarmRaised(int ticket, const std::string& loop,
                     std::chrono::system_clock::time_point when) override;
    bool SenderDecisionPending(int ticket) override;
    bool SenderWanted(int ticket, const std::string& loop) override;
    void SenderStarted(int ticket, const std::string& loop, std::uint32_t limitMs) override;
    void SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                     const std::string& runLogPath) override;
    void CaptureState(bool listening) override;
    void Fault(const std::string& kind, const std::string& subject,
               const std::string& sentence) override;
    void ModemState(const std::vector<ModemStatus>& modems) override;
    void InputLevel(const InputLevelStatus& level) override;
    void TestAlarm(const TestAlarmOutcome& outcome) override;
    void Recording(const RecordingOutcome& recording) override;

private:
    std::shared_ptr<AlarmOutputs> mInner;
    std::shared_ptr<ModemGate> mGate;
};

}  // namespace pagora
