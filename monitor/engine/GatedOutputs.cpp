#include "monitor/engine/GatedOutputs.h"

namespace pagora {

void GatedOutputs::AlarmRaised(int ticket, const std::string& loop,
                               std::chrono::system_clock::time_point when) {
    mGate->RunComing();
    ForwardingOutputs::AlarmRaised(ticket, loop, when);
}

void GatedOutputs::AlarmSilent(int ticket, const std::string& loop) {
    ForwardingOutputs::AlarmSilent(ticket, loop);
    mGate->RunEnded();  // the run announced with the alarm never comes
}

bool GatedOutputs::SenderWanted(int ticket, const std::string& loop) {
    if (!ForwardingOutputs::SenderWanted(ticket, loop)) {
        mGate->RunEnded();  // a standby whose primary sent: no run of ours
        return false;
    }
    // The watch promises to let go within this; it only bounds a watch that hangs.
    mGate->AwaitPortsFree(ModemGate::kGiveWayLimit);
    return true;
}

void GatedOutputs::SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                               const std::string& runLogPath) {
    ForwardingOutputs::SenderEnded(ticket, loop, run, runLogPath);
    mGate->RunEnded();
}

}  // namespace pagora
