// The sirens of pagora-admin check: what a loop marked double_tone = true does after its call,
// in the operator's words, with the pair table it listens for.

#include <algorithm>
#include <cstdio>
#include <string>

#include "admin/check/Checklist.h"
#include "detector/DoubleToneDetector.h"

namespace pagora {

namespace {

// Rounds to one decimal: 2540 ms becomes "2.5" and then "2,5". The buffer holds the longest 64-bit
// value in this format.
std::string Seconds(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000.0);
    std::string seconds = text;
    std::replace(seconds.begin(), seconds.end(), '.', ',');  // as German writes it
    return seconds;
}

}  // namespace

void CheckSirens(const CheckOptions& options, Checklist& list) {
    const DoubleToneSettings& settings = options.doubleTone;
    // Without a marked loop nothing is reported, even if the settings hold pairs.
    if (settings.loops.empty()) return;
    std::vector<DoubleToneSignal> changes;
    for (const DoubleTonePair& pair : settings.pairs) {
        changes.push_back({pair.name, pair.firstHz, pair.secondHz});
    }
    // The settings' pairs are only the input here. The point below prints the table that comes
    // out, because that is what the detector is built with.
    const DoubleToneOptions table = MakeDoubleToneOptions(changes, settings.toleranceHz);
    // Built only to ask for its tolerance at each frequency, so the printed ± values come from the
    // detector itself and not from settings.toleranceHz; it is given no sound.
    const DoubleToneDetector detector(table);
    std::string pairs;
    for (const DoubleToneSignal& signal : table.table) {
        pairs += (pairs.empty() ? "" : ", ") + signal.name + " " + std::to_string(signal.firstHz) +
                 " + " + std::to_string(signal.secondHz) + " Hz (±" +
                 std::to_string(detector.ToleranceHz(signal.firstHz)) + "/±" +
                 std::to_string(detector.ToleranceHz(signal.secondHz)) + ")";
    }
    list.Ok("Sirenensignale", pairs);
    // One point per loop, after the table they share. The wait is an integer division and shows
    // whole seconds, while the tone length goes through Seconds and keeps a decimal.
    for (const DoubleToneLoopSettings& loop : settings.loops) {
        std::string detail =
            "nach dem Ruf wartet die Alarmierung bis " +
            std::to_string(DoubleToneDetector::kWaitMs / 1000) +
            " s auf den Doppelton (beide Töne " + Seconds(DoubleToneDetector::kMinimumMs) +
            " s lang); dessen Signal steht in Alarmzeile, SMS und Ausgaben, ohne Doppelton geht "
            "sie ohne Signal hinaus";
        // The clause about silent signals is added only for a loop that names some.
        if (!loop.silentSignals.empty()) {
            std::string silent;
            for (const std::string& name : loop.silentSignals) {
                silent += (silent.empty() ? "" : ", ") + name;
            }
            detail +=
                "; still (niemand wird alarmiert, ein erwarteter Probealarm zählt als "
                "gehört): " +
                silent;
        }
        list.Ok("Sirene der Schleife " + loop.loop, detail);
    }
}

}  // namespace pagora
