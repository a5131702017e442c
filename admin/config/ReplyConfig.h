#pragma once
// The members' functions and the loops' re-alarm rules: written by the operator beside the
// persons and loops, kept by write-config in the settings file (the plan's layout has no room
// for them) and shown again by show-config where the operator wrote them.

#include <string>
#include <vector>

#include "admin/config/AdminConfig.h"
#include "admin/config/ConfigProblems.h"
#include "settings/ReplySettings.h"

namespace pagora {

// `replies` with the configuration's functions (by person id) and re-alarm rules (by loop name,
// UTF-8) in place of the ones it had.
ReplySettings WithConfigReplies(const AdminConfig& config, ReplySettings replies);

// The settings file's functions and rules back into the persons and loops; a rule of a loop
// the configuration lacks goes to `notes` (UTF-8).
void ShowConfigReplies(AdminConfig& config, const ReplySettings& replies,
                       std::vector<std::string>& notes);

// What the re-alarm could not do: groups that do not exist, functions no person has, one
// person with two sets of functions. Each into `problems` with file and line.
void CheckReplyRules(const AdminConfig& config, ConfigProblems& problems);

// What works but does not do what the keys suggest (German, one sentence each, with file and
// line where the configuration came from a file).
std::vector<std::string> ReplyWarnings(const AdminConfig& config, const ReplySettings& replies);

}  // namespace pagora
