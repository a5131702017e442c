#pragma once
// The siren's double tone heard after a loop's call, as it travels from the detector through
// the alarm dispatch to the log, the outputs and the sender.

#include <cstdint>
#include <string>

namespace pagora {

struct SirenSignal {
    std::string name;     // UTF-8, as the pair table names it: "Feueralarm"
    bool silent = false;  // one of the loop's silent signals: nobody is alarmed
    // The pair as measured: each tone's frequency and its level (dBFS of its peak).
    double firstHz = 0.0;
    double secondHz = 0.0;
    double firstDbfs = 0.0;
    double secondDbfs = 0.0;
    // How long both tones had been heard when the detector was sure.
    std::int64_t lengthMs = 0;
};

// " (Feueralarm)" or " (Probealarm, still: niemand alarmiert)": what the alarm line, the pane
// and the journal add to the loop's name.
inline std::string SirenSignalSuffix(const SirenSignal& signal) {
    return " (" + signal.name + (signal.silent ? ", still: niemand alarmiert" : "") + ")";
}

}  // namespace pagora
