#pragma once
// The settings a monitor starts with and what it does with them before the first block: the
// senders' copy, the capture device's name, the plan's look at the loops.

#include <functional>
#include <string>
#include <vector>

#include "detector/Configuration.h"
#include "settings/SystemSettings.h"

namespace pagora {

class AlarmLogPane;
struct EngineSetup;

// The installation's settings as the setup reads them (its own loader or the files beside the
// program); false with a German sentence when they cannot be read.
bool LoadMonitorSystemSettings(const EngineSetup& setup, SystemSettings& system,
                               std::string& error);
// The settings the monitor starts with. A settings file broken by hand must not stop detection:
// then the copy pagora-admin kept of the last file it wrote, or the defaults (outputs off). The
// sentence says which and what to do; empty when the file was read.
struct StartSettings {
    SystemSettings system;
    std::string problem;
};
StartSettings LoadStartSettings(const EngineSetup& setup);
// Journal line, fault command and outputs for a fault (UTF-8 texts).
using FaultReporter =
    std::function<void(const char* kind, const std::string& subject, const std::string& sentence)>;
// Pane line and fault `config` when the alarm plan lacks a loop of `loops` (only for an
// installation's files: tests that bring their own configuration have no plan); true when the
// plan covers them.
bool CheckPlanCoversLoops(const EngineSetup& setup, const std::vector<LoopEntry>& loops,
                          AlarmLogPane& log, const FaultReporter& reportFault);
// Senders run with what the monitor runs with: a file broken by hand must not send through
// another device than the monitor's, which keeps what it read last.
void HandSettingsToSenders(const SystemSettings& system);
// The capture device as journal and fault texts name it.
std::string CaptureDeviceText(const SystemSettings& system);

// The monitor's start line for the journal and the pane: capture device, loops, modems and
// outputs (UTF-8).
std::string MonitorStartLine(const std::string& device, const std::vector<LoopEntry>& loops,
                             const SystemSettings& system);

}  // namespace pagora
