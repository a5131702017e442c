#include "plan/AlarmPlan.h"

namespace pagora {

const PlanLoop* AlarmPlan::FindLoop(const std::string& name) const {
    for (const PlanLoop& loop : loops) {
        if (loop.name == name) return &loop;
    }
    return nullptr;
}

const PlanGroup* AlarmPlan::FindGroup(const std::string& name) const {
    for (const PlanGroup& group : groups) {
        if (group.name == name) return &group;
    }
    return nullptr;
}

}  // namespace pagora
