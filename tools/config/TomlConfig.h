#pragma once
// The readable configuration: UTF-8 TOML with [detector], [sender], [[loop]] and [[group]]
// (with [[group.person]]). Reading checks every value's type and range and converts texts to
// Windows-1252; ValidateConfig adds the rules that span several entries.

#include <toml++/toml.h>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/base/AdminError.h"
#include "tools/config/AdminConfig.h"

namespace pagora {

// Parses and checks the TOML text; `sourceName` prefixes error messages. Throws AdminError.
AdminConfig ParseAdminToml(std::string_view text, const std::string& sourceName);

// The TOML text parsed; AdminError naming file and line when it is no valid TOML.
toml::table ParseTomlText(std::string_view text, const std::string& sourceName);

// Rules that keep the monitor and the sender working on what we write. Throws AdminError for
// what cannot work; returns warnings (German, one sentence each, naming file and line) for what
// works but is likely not meant. `now` decides which periods have ended or end soon.
std::vector<std::string> ValidateConfig(const AdminConfig& config,
                                        std::time_t now = std::time(nullptr));

// The configuration in TOML form; ParseAdminToml of the result gives the same configuration.
std::string FormatAdminToml(const AdminConfig& config);

}  // namespace pagora
