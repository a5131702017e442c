/*
 * Tells a gate when a sender run is coming and when it is over, so that the modem ports are free
 * for the sender, and passes the events on to an optional inner object. Every raised alarm
 * announces a run, which is taken back either when no sender is wanted or when the sender has
 * ended.
 */
#include "monitor/app/GatedOutputs.h"

namespace pagora {

namespace {

// The watch lets go within one read of the port; this only bounds a watch that hangs.
constexpr std::chrono::milliseconds kGiveWayLimit{2000};

}  // namespace

void GatedOutputs::AlarmRaised(int ticket, const std::string& loop,
                               std::chrono::system_clock::time_point when) {
    // Announced before the inner object is called, so the ports can be given up while that call
    // and the sender decision are still under way.
    mGate->RunComing();
    if (mInner) mInner->AlarmRaised(ticket, loop, when);
}

bool GatedOutputs::SenderDecisionPending(int ticket) {
    return mInner && mInner->SenderDecisionPending(ticket);
}

bool GatedOutputs::SenderWanted(int ticket, const std::string& loop) {
    const bool wanted = !mInner || mInner->SenderWanted(ticket, loop);
    if (!wanted) {
        mGate->RunEnded();  // a standby whose primary sent: no run of ours
        return false;
    }
    // Blocks the caller for at most 2000 ms; the sender is started even if the ports are not free
    // by then.
    mGate->AwaitPortsFree(kGiveWayLimit);
    return true;
}

void GatedOutputs::SenderStarted(int ticket, const std::string& loop, std::uint32_t limitMs) {
    if (mInner) mInner->SenderStarted(ticket, loop, limitMs);
}

void GatedOutputs::SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                               const std::string& runLogPath) {
    if (mInner) mInner->SenderEnded(ticket, loop, run, runLogPath);
    // Comes last, so the gate still counts the run while the inner object handles its result.
    mGate->RunEnded();
}

void GatedOutputs::CaptureState(bool listening) {
    if (mInner) mInner->CaptureState(listening);
}

void GatedOutputs::Fault(const std::string& kind, const std::string& subject,
                         const std::string& sentence) {
    if (mInner) mInner->Fault(kind, subject, sentence);
}

void GatedOutputs::ModemState(const std::vector<ModemStatus>& modems) {
    if (mInner) mInner->ModemState(modems);
}

void GatedOutputs::InputLevel(const InputLevelStatus& level) {
    if (mInner) mInner->InputLevel(level);
}

void GatedOutputs::TestAlarm(const TestAlarmOutcome& outcome) {
    if (mInner) mInner->TestAlarm(outcome);
}

void GatedOutputs::Recording(const RecordingOutcome& recording) {
    if (mInner) mInner->Recording(recording);
}

}  // namespace pagora
