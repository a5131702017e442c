#pragma once
// pagora-admin alarm LOOP and test-sms NUMBER: start pagosend from this directory exactly as
// the monitor does, wait for it and pass its exit code on.

#include <CLI/CLI.hpp>

namespace pagora {

void RegisterLaunchCommands(CLI::App& app);

}  // namespace pagora
