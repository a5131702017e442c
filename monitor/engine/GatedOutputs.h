#pragma once
// The outputs seam with the modem gate in front: an alarm tells the modem watch to let go of the
// ports the moment it is raised, its launcher waits (briefly) until the watch has, and the
// ports stay the run's until it ended. Everything else goes on to the real outputs, if any.

#include <memory>

#include "common/AlarmOutputs.h"
#include "monitor/engine/ModemGate.h"

namespace pagora {

class GatedOutputs final : public ForwardingOutputs {
public:
    // inner: the broker and webhooks; null: SMS only.
    GatedOutputs(std::shared_ptr<AlarmOutputs> inner, std::shared_ptr<ModemGate> gate)
        : ForwardingOutputs(std::move(inner)), mGate(std::move(gate)) {}

    void AlarmRaised(int ticket, const std::string& loop,
                     std::chrono::system_clock::time_point when) override;
    bool SenderWanted(int ticket, const std::string& loop) override;
    void AlarmSilent(int ticket, const std::string& loop) override;
    void SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                     const std::string& runLogPath) override;

private:
    std::shared_ptr<ModemGate> mGate;
};

}  // namespace pagora
