#include "monitor/app/CaptureOutageTracker.h"

namespace pagora {

CaptureOutageTracker::Report CaptureOutageTracker::CaptureState(bool running,
                                                                Clock::time_point now) {
    Report report;
    if (running && down_) {
        down_ = false;
        report.journal.push_back("Aufnahme vom Gerät '" + device_ + "' läuft wieder");
        if (reported_) {
            reported_ = false;
            report.fault = "Die Aufnahme vom Gerät '" + device_ +
                           "' läuft wieder; Alarme werden wieder erkannt.";
        }
    } else if (!running && !down_) {
        down_ = true;
        downSince_ = now;
        report.journal.push_back("Aufnahme vom Gerät '" + device_ +
                                 "' ausgefallen (Grund in der Meldung davor); neuer Versuch läuft");
    }
    return report;
}

CaptureOutageTracker::Report CaptureOutageTracker::TimeReached(Clock::time_point now) {
    Report report;
    const std::optional<Clock::time_point> due = FaultDue();
    if (!due || now < *due) return report;
    reported_ = true;
    report.fault = "Die Aufnahme vom Gerät '" + device_ +
                   "' ist seit 60 Sekunden ausgefallen; Alarme werden nicht erkannt.";
    return report;
}

std::optional<CaptureOutageTracker::Clock::time_point> CaptureOutageTracker::FaultDue() const {
    if (!down_ || reported_) return std::nullopt;
    return downSince_ + kFaultAfter;
}

}  // namespace pagora
