#pragma once
// tones and scan: the alarm of a loop as sound, and the alarms, codes and picture of a
// recording. Each reports failure by throwing AdminError.

#include <CLI/CLI.hpp>

namespace pagora {

void RegisterScanCommands(CLI::App& app);

}  // namespace pagora
