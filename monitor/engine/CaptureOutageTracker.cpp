/*
 * Turns up and down events of the capture into journal lines and fault texts. CaptureState acts
 * only on a change of state: the first down event fixes mDownSince, and FaultDue adds the limit to
 * it until TimeReached has reported the fault. mReported is set only during an outage and decides
 * whether the recovery also produces a fault text.
 */
#include "monitor/engine/CaptureOutageTracker.h"

#include <cstdlib>

namespace pagora {

std::chrono::seconds CaptureOutageTracker::FaultAfterFromEnvironment() {
    const char* text = std::getenv(kFaultAfterVariable);
    if (text == nullptr) return kFaultAfter;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "90s", 0 and 86401 all fall back to kFaultAfter; a number too large for long arrives as
    // LONG_MAX and fails the range check.
    const bool number = end != text && *end == '\0' && value > 0 && value <= 86400;
    return number ? std::chrono::seconds(value) : kFaultAfter;
}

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
    // With a limit of 60 s and an outage from t = 100 s, a call at 159 s reports nothing and one
    // at 160 s the fault; after that FaultDue is empty.
    if (!due || now < *due) return report;
    mReported = true;
    report.fault = "Die Aufnahme vom Gerät '" + mDevice + "' ist seit " +
                   std::to_string(mFaultAfter.count()) +
                   " Sekunden ausgefallen; Alarme werden nicht erkannt.";
    return report;
}

std::optional<CaptureOutageTracker::Clock::time_point> CaptureOutageTracker::FaultDue() const {
    if (!mDown || mReported) return std::nullopt;
    return mDownSince + mFaultAfter;
}

}  // namespace pagora
