#pragma once
// pagora-admin report: the last days in one page, for a weekly mail.

#include <CLI/CLI.hpp>

namespace pagora {

void RegisterReportCommand(CLI::App& app);

}  // namespace pagora
