/*
 * Passes alarm events on to an optional inner outputs object and lets one listener hear of each
 * alarm and of how its run ended. Ticket numbers tie the two reports together. The inner object is
 * called before the lock is taken, so its work never holds up Listen; the listener is called under
 * the lock.
 */
#include "monitor/app/AlarmOutputsTap.h"

#include "outputs/RunLogResult.h"

namespace pagora {

// Once this returns, a call into the previous listener on another thread has finished and no new
// one can begin.
void AlarmOutputsTap::Listen(Listener listener) {
    std::lock_guard lock(mMutex);
    mListener = std::move(listener);
}

void AlarmOutputsTap::AlarmRaised(int ticket, const std::string& loop,
                                  std::chrono::system_clock::time_point when) {
    if (mInner) mInner->AlarmRaised(ticket, loop, when);
    std::lock_guard lock(mMutex);
    if (mListener.alarm) mListener.alarm(ticket, loop, when);
}

bool AlarmOutputsTap::SenderDecisionPending(int ticket) {
    return mInner && mInner->SenderDecisionPending(ticket);
}

bool AlarmOutputsTap::SenderWanted(int ticket, const std::string& loop) {
    // Without an inner object nobody else can send, so the sender is wanted.
    const bool wanted = !mInner || mInner->SenderWanted(ticket, loop);
    if (!wanted) {
        // No run will end for it: the primary receiver sends.
        std::lock_guard lock(mMutex);
        if (mListener.runEnded)
            mListener.runEnded(ticket, "kein eigener Lauf, der Hauptempfänger sendet");
    }
    return wanted;
}

void AlarmOutputsTap::SenderStarted(int ticket, const std::string& loop, std::uint32_t limitMs) {
    if (mInner) mInner->SenderStarted(ticket, loop, limitMs);
}

void AlarmOutputsTap::SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                                  const std::string& runLogPath) {
    if (mInner) mInner->SenderEnded(ticket, loop, run, runLogPath);
    std::lock_guard lock(mMutex);
    if (mListener.runEnded) mListener.runEnded(ticket, RunResultText(run, runLogPath));
}

void AlarmOutputsTap::CaptureState(bool listening) {
    if (mInner) mInner->CaptureState(listening);
}

void AlarmOutputsTap::Fault(const std::string& kind, const std::string& subject,
                            const std::string& sentence) {
    if (mInner) mInner->Fault(kind, subject, sentence);
}

void AlarmOutputsTap::InputLevel(const InputLevelStatus& level) {
    if (mInner) mInner->InputLevel(level);
}

void AlarmOutputsTap::TestAlarm(const TestAlarmOutcome& outcome) {
    if (mInner) mInner->TestAlarm(outcome);
}

void AlarmOutputsTap::Recording(const RecordingOutcome& recording) {
    if (mInner) mInner->Recording(recording);
}

// The first matching case wins. Counts from the run log come before the way the process ended:
// with 3 confirmed of 4 due the text is "3 von 4 SMS bestätigt", even for a run stopped at its
// limit.
std::string RunResultText(const SenderRun& run, const std::string& runLogPath) {
    if (!run.started) return "Sender nicht gestartet";
    if (!runLogPath.empty()) {
        if (const std::optional<SmsCounts> counts = ReadRunResult(runLogPath)) {
            return std::to_string(counts->confirmed) + " von " + std::to_string(counts->due) +
                   " SMS bestätigt";
        }
    }
    // Tested before the signal, since a run stopped at its limit may also carry the signal that
    // ended it.
    if (run.overLimit) return "Sender an der Grenze seines Laufs beendet";
    if (run.signal != 0) return "Sender durch Signal " + std::to_string(run.signal) + " beendet";
    return "Sender endete mit Code " + std::to_string(run.exitCode);
}

}  // namespace pagora
