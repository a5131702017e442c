#pragma once
// The two configuration files in a directory: SMSConfig1.dat for the monitor and
// SMSConfig2.dat (the alarm plan) for the sender, written and read as one configuration.

#include <string>
#include <vector>

#include "admin/base/AdminError.h"
#include "admin/base/FileIo.h"
#include "admin/config/AdminConfig.h"
#include "detector/Configuration.h"
#include "plan/AlarmPlan.h"

namespace pagora {

std::string MonitorFilePath(const std::string& dir);
std::string PlanFilePath(const std::string& dir);

// The monitor half, as the writer of SMSConfig1.dat takes it.
Configuration ToMonitorConfiguration(const AdminConfig& config);

// The alarm plan half. A daily window whose start lies after its end becomes two windows
// (start to 23:59:59, 00:00:00 to end): the sender never matches a window that wraps.
AlarmPlan ToPlan(const AdminConfig& config);

// Checks the configuration, writes both files, reads them back and only then replaces the old
// ones; or leaves both as they were. Returns the warnings of the check. Throws AdminError.
// Files in `alongside` are replaced together with the two.
std::vector<std::string> WriteConfigFiles(const AdminConfig& config, const std::string& dir,
                                          const std::vector<ReplacedFile>& alongside = {});

// SMSConfig1.dat of `dir` as the monitor loads it. Limits its loader applied go to `notes`
// (UTF-8). Throws AdminError when the file is missing, damaged or of another version.
Configuration ReadMonitorFile(const std::string& dir, std::vector<std::string>& notes);

// A loaded loop's tones in the operator's form.
std::vector<AdminTone> TonesOf(const LoopEntry& loop);

// Both files as one configuration: the loops of SMSConfig1.dat in file order with their groups
// from the plan, then the loops only the plan holds. Limits the monitor's loader applied go to
// `notes`. Throws AdminError when a file is missing or cannot be read as a whole.
AdminConfig ReadConfigFiles(const std::string& dir, std::vector<std::string>& notes);

}  // namespace pagora
