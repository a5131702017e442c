#pragma once
// Whether the alarm plan can alarm every loop the monitor listens for. The two files are
// written together by pagora-admin; a half-finished write or a plan edited by hand can leave a
// loop that is heard but reaches nobody.

#include <string>
#include <vector>

#include "detector/Configuration.h"

namespace pagora {

// Empty when the plan at `planPath` holds every loop of `loops`; otherwise one German sentence
// (UTF-8) naming the loops it lacks, or saying that the plan cannot be read, and what to do.
std::string PlanMismatchSentence(const std::vector<LoopEntry>& loops, const std::string& planPath);

}  // namespace pagora
