/*
 * Keeps one outage as two flags and a start time: CaptureState opens and closes it, FaultDue
 * derives the deadline, and TimeReached turns a passed deadline into the fault text, so an
 * all-clear goes out only after a fault did.
 */
#include "monitor/app/CaptureOutageTracker.h"

namespace pagora {

CaptureOutageTracker::Report CaptureOutageTracker::CaptureState(bool running,
                                                                Clock::time_point now) {
    Report report;
    if (running && mDown) {
        mDown = false;
        report.journal.push_back("Aufnahme vom Gerät '" + mDevice + "' läuft wieder");
        if (mReported) {
            mReported = false;
            report.fault = "Die Aufnahme vom Gerät '" + mDevice +
                           "' läuft wieder; Alarme werden wieder erkannt.";
        }
    } else if (!running && !mDown) {
        // A repeated down report changes nothing, so the 60 seconds count from the first one.
        mDown = true;
        mDownSince = now;
        report.journal.push_back("Aufnahme vom Gerät '" + mDevice +
                                 "' ausgefallen (Grund in der Meldung davor); neuer Versuch läuft");
    }
    return report;
}

CaptureOutageTracker::Report CaptureOutageTracker::TimeReached(Clock::time_point now) {
    Report report;
    const std::optional<Clock::time_point> due = FaultDue();
    if (!due || now < *due) return report;
    mReported = true;
    report.fault = "Die Aufnahme vom Gerät '" + mDevice +
                   "' ist seit 60 Sekunden ausgefallen; Alarme werden nicht erkannt.";
    return report;
}

std::optional<CaptureOutageTracker::Clock::time_point> CaptureOutageTracker::FaultDue() const {
    // Once reported, nothing is due until the capture has run again.
    if (!mDown || mReported) return std::nullopt;
    return mDownSince + kFaultAfter;
}

}  // namespace pagora
