/*
 * Passes each call to the wrapped outputs first and then tells the registered listeners, so a
 * listener sees an alarm only after the real outputs have had it. One mutex guards both listeners
 * and is held while they run. A ticket's result text comes from a silent signal, a declined sender
 * or the end of a run.
 */
#include "monitor/engine/AlarmOutputsTap.h"

#include "outputs/RunLogResult.h"

namespace pagora {

void AlarmOutputsTap::Listen(Listener listener) {
    std::lock_guard lock(mMutex);
    // Since callbacks run under this mutex, no call into the old listener is still under way once
    // Listen returns. A callback that itself called Listen would deadlock, as the mutex is not
    // recursive.
    mListener = std::move(listener);
}

void AlarmOutputsTap::AlarmRaised(int ticket, const std::string& loop,
                                  std::chrono::system_clock::time_point when) {
    ForwardingOutputs::AlarmRaised(ticket, loop, when);
    std::lock_guard lock(mMutex);
    if (mListener.alarm) mListener.alarm(ticket, loop, when);
}

void AlarmOutputsTap::AlarmSilent(int ticket, const std::string& loop) {
    ForwardingOutputs::AlarmSilent(ticket, loop);
    // A test alarm of the siren: heard, and on purpose nobody alarmed.
    std::lock_guard lock(mMutex);
    if (mListener.runEnded) mListener.runEnded(ticket, "stilles Signal, niemand alarmiert");
}

bool AlarmOutputsTap::SenderWanted(int ticket, const std::string& loop) {
    const bool wanted = ForwardingOutputs::SenderWanted(ticket, loop);
    if (!wanted) {
        // No run will end for it: the primary receiver sends.
        std::lock_guard lock(mMutex);
        if (mListener.runEnded)
            mListener.runEnded(ticket, "kein eigener Lauf, der Hauptempfänger sendet");
    }
    return wanted;
}

void AlarmOutputsTap::SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                                  const std::string& runLogPath) {
    ForwardingOutputs::SenderEnded(ticket, loop, run, runLogPath);
    std::lock_guard lock(mMutex);
    if (mListener.runEnded) mListener.runEnded(ticket, RunResultText(run, runLogPath));
}

void AlarmOutputsTap::ListenIncidents(std::function<void(const IncidentStatus&)> listener) {
    std::lock_guard lock(mMutex);
    mIncidents = std::move(listener);
}

void AlarmOutputsTap::IncidentChanged(const IncidentStatus& incident) {
    ForwardingOutputs::IncidentChanged(incident);
    std::lock_guard lock(mMutex);
    if (mIncidents) mIncidents(incident);
}

// The run log's counts win over the way the process ended: with 18 of 20 confirmed, a run stopped
// at its limit still reads "18 von 20 SMS bestätigt". Limit, signal and exit code are used only
// when no counts can be read.
std::string RunResultText(const SenderRun& run, const std::string& runLogPath) {
    if (!run.started) return "Sender nicht gestartet";
    if (!runLogPath.empty()) {
        if (const std::optional<SmsCounts> counts = ReadRunResult(runLogPath)) {
            return std::to_string(counts->confirmed) + " von " + std::to_string(counts->due) +
                   " SMS bestätigt";
        }
    }
    // Tested before the signal, so a run stopped at its limit is reported as such even if a signal
    // is recorded too.
    if (run.overLimit) return "Sender an der Grenze seines Laufs beendet";
    if (run.signal != 0) return "Sender durch Signal " + std::to_string(run.signal) + " beendet";
    return "Sender endete mit Code " + std::to_string(run.exitCode);
}

}  // namespace pagora
