/*
 * Loads the alarm plan afresh and looks up each listened-for loop in it by name, turning the
 * outcome into one German sentence. A plan that does not load ends the check with a sentence of
 * its own; otherwise the missing names are collected first, because their count decides between
 * singular and plural.
 */
#include "monitor/engine/PlanCheck.h"

#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "common/MessageReporter.h"
#include "plan/PlanLoader.h"

namespace pagora {

namespace {

constexpr const char* kRewrite =
    "bitte die Konfiguration mit 'pagora-admin write-config' neu schreiben.";

}  // namespace

std::string PlanMismatchSentence(const std::vector<LoopEntry>& loops, const std::string& planPath) {
    AlarmPlan plan;
    SilentReporter silent;
    if (LoadPlan(planPath, plan, silent) != PlanLoadResult::Loaded) {
        return std::string("Der Alarmplan ") + kPlanFileName +
               " fehlt, ist beschädigt oder hat ein anderes Format: eine Alarmierung erreicht "
               "niemanden; " +
               kRewrite;
    }
    std::string missing;
    int count = 0;
    for (const LoopEntry& loop : loops) {
        if (plan.FindLoop(loop.name) != nullptr) continue;
        // The name is converted because the sentence is UTF-8; missing loops A and B give "'A',
        // 'B'".
        missing += (count++ == 0 ? "'" : ", '") + Cp1252ToUtf8(loop.name) + "'";
    }
    if (count == 0) return {};
    return std::string(count == 1 ? "Die Schleife " : "Die Schleifen ") + missing +
           (count == 1 ? " steht" : " stehen") + " nicht im Alarmplan " + kPlanFileName +
           ": der Monitor erkennt sie, aber niemand bekommt eine SMS (halb geschriebene "
           "Konfiguration oder von Hand "
           "geänderter Alarmplan); " +
           kRewrite;
}

}  // namespace pagora
