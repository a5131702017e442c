#pragma once
// Reading SMSConfig2.dat into a AlarmPlan. A plan that cannot be read completely leaves the
// plan at its defaults (no loops, no groups, wait 6000 ms, time-out 5000 ms, port 0).

#include <string>
#include <string_view>

#include "common/FormatConstants.h"
#include "common/MessageReporter.h"
#include "plan/AlarmPlan.h"

namespace pagora {

class PlanArchiveReader;

enum class PlanLoadResult {
    Loaded,
    Missing,  // no file, or not readable
    Invalid,  // wrong magic, or the file ends early / its counts exceed its data
    Newer,    // a version above the one we read
    Older,    // a version below the one we read: silently ignored
};

// Parses plan bytes. Anything but Loaded leaves `plan` untouched.
PlanLoadResult ParsePlan(std::string_view bytes, AlarmPlan& plan);

// Reads one scrambled string and returns it unscrambled.
std::string ReadPlanString(PlanArchiveReader& archive);

// The message box text for a result, UTF-8; empty when the result shows none.
std::string PlanLoadMessage(PlanLoadResult result);

// Loads the plan file at `path`, showing the message of a failure through `reporter`.
// The caller ends the process (exit code 0) on Missing.
PlanLoadResult LoadPlan(const std::string& path, AlarmPlan& plan, MessageReporter& reporter);

}  // namespace pagora
