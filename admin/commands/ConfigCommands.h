#pragma once
// write-config and show-config: the configuration files from and to TOML. Each reports failure
// by throwing AdminError.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace pagora {

void RegisterConfigCommands(CLI::App& app);

// The configuration rules' notes, one "Hinweis:" line each on standard error.
void PrintNotes(const std::vector<std::string>& notes);

}  // namespace pagora
