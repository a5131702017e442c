#include "plan/AlarmPlan.h"

namespace pagora {

const PlanLoop* AlarmPlan::FindLoop(const std::string& name) const {
    for (const PlanLoop& loop : Loops) {
        if (loop.Name == name) return &loop;
    }
    return nullptr;
}

const PlanGroup* AlarmPlan::FindGroup(const std::string& name) const {
    for (const PlanGroup& group : Groups) {
        if (group.Name == name) return &group;
    }
    return nullptr;
}

}  // namespace pagora
