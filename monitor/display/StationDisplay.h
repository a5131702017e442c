#pragma once
// The station display as the monitor starts it from its settings: in front of the outputs it
// is given, so that it hears everything they hear.

#include <memory>
#include <string>

#include "common/AlarmOutputs.h"
#include "monitor/display/DisplayServer.h"
#include "settings/SystemSettings.h"

namespace pagora {

struct StationDisplay {
    std::shared_ptr<AlarmOutputs> outputs;  // the display in front of the given outputs
    std::unique_ptr<DisplayServer> server;  // null: off, or it could not start
    std::string address;                    // "http://127.0.0.1:8080/" once it listens
    std::string problem;                    // German sentence when it could not start
};

// Nothing started (the given outputs unchanged) when [system.display] names no address.
StationDisplay StartStationDisplay(const SystemSettings& settings,
                                   std::shared_ptr<AlarmOutputs> outputs);

}  // namespace pagora
