#pragma once
// pagora-admin check: the installation from end to end, as a German checklist.

#include <CLI/CLI.hpp>

namespace pagora {

void RegisterCheckCommands(CLI::App& app);

}  // namespace pagora
