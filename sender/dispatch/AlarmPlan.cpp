/*
 * Finds an alarm plan's loops and groups by exact, case-sensitive name; of duplicates, the first
 * in list order wins.
 */
#include "sender/dispatch/AlarmPlan.h"

namespace pagora {

const CAlarmLoop* CAlarmPlan::FindLoop(const std::string& name) const {
    for (const CAlarmLoop& loop : Loops) {
        if (loop.Name == name) return &loop;
    }
    return nullptr;
}

const CAlarmGroup* CAlarmPlan::FindGroup(const std::string& name) const {
    for (const CAlarmGroup& group : Groups) {
        // The pointer refers to the plan's own element and must not outlive it.
        if (group.Name == name) return &group;
    }
    return nullptr;
}

}  // namespace pagora
