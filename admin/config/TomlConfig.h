#pragma once
// The readable configuration: UTF-8 TOML with [detector], [sender], [[loop]] and [[group]]
// (with [[group.person]]). Reading checks every value's type and range and converts texts to
// Windows-1252; ValidateConfig adds the rules that span several entries.

#include <toml++/toml.h>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "admin/base/AdminError.h"
#include "admin/config/AdminConfig.h"
#include "admin/config/ConfigProblems.h"
#include "settings/TomlSyntaxText.h"

namespace pagora {

// Parses and checks the TOML text; `sourceName` prefixes error messages. Throws one AdminError
// that names every value it could not take, one sentence each.
AdminConfig ParseAdminToml(std::string_view text, const std::string& sourceName);

// The same from a parsed table: what cannot be read goes to `problems` and the entry keeps its
// default, so that reading goes on to the next mistake.
AdminConfig ReadAdminToml(const toml::table& root, const std::string& sourceName,
                          ConfigProblems& problems);

// The TOML text parsed; AdminError naming file and line when it is no valid TOML.
toml::table ParseTomlText(std::string_view text, const std::string& sourceName);

// Rules that keep the monitor and the sender working on what we write. Throws AdminError for
// what cannot work (every such rule broken, one sentence each); returns warnings (German, one
// sentence each, naming file and line) for what works but is likely not meant. `now` decides
// which periods have ended or end soon.
std::vector<std::string> ValidateConfig(const AdminConfig& config,
                                        std::time_t now = std::time(nullptr));

// The same, adding what cannot work to `problems` instead of throwing; entries that `problems`
// already covers are passed over.
std::vector<std::string> ValidateConfig(const AdminConfig& config, ConfigProblems& problems,
                                        std::time_t now = std::time(nullptr));

// The configuration in TOML form; ParseAdminToml of the result gives the same configuration.
std::string FormatAdminToml(const AdminConfig& config);

}  // namespace pagora
