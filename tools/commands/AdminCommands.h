#pragma once
// The configuration and signal commands of pagora-admin: write-config, show-config, tones and
// scan. Each reports failure by throwing AdminError; main turns that into one line on standard
// error and exit code 2.

#include <CLI/CLI.hpp>

namespace pagora {

void RegisterAdminCommands(CLI::App& app);

}  // namespace pagora
