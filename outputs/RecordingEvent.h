#pragma once
// The announcement after an alarm, complete on disk, as the broker (<prefix>/recording) and the
// webhooks carry it: the loop, the alarm's time, the file's name, its length and its peak.

#include <string>

#include <nlohmann/json.hpp>

#include "common/AlarmOutputs.h"

namespace pagora {

nlohmann::json ToJson(const RecordingOutcome& recording, const std::string& host);

}  // namespace pagora
