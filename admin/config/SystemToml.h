#pragma once
// The [system] table of the operator's TOML and the settings file that write-config makes of it.

#include <string>
#include <string_view>
#include <vector>

#include "admin/base/AdminError.h"
#include "admin/config/AdminConfig.h"
#include "settings/SystemSettings.h"

namespace pagora {

// The [system] table of the operator's TOML (optional; missing keys stay empty). Unknown keys,
// texts where none belong and a fault command without an absolute path are refused.
// Throws AdminError.
SystemSettings ParseSystemToml(std::string_view text, const std::string& sourceName);

std::string SystemSettingsPath(const std::string& dir);

// The settings file of `dir` as written, without the environment's overrides; defaults when
// there is none. Throws AdminError when it cannot be read.
SystemSettings ReadSystemSettingsFile(const std::string& dir);

// Checks the configuration and replaces SMSConfig1.dat, SMSConfig2.dat and the settings file
// (mode 0640: it may name the operator's scripts) together, or none of them. Returns the
// check's warnings. Throws AdminError.
std::vector<std::string> WriteInstallation(const AdminConfig& config, const SystemSettings& system,
                                           const std::string& dir);

// One warning ("file:line: …") for each device of 'com_device' in `text` that does not exist on
// this machine for the plan's COM port: the modem may be plugged in later, so it is no refusal.
std::vector<std::string> MissingComDeviceWarnings(std::string_view text,
                                                  const std::string& sourceName, int comPort);

// The settings file's [system.double_tone], generated from the loops' double_tone and
// silent_signals, [[double_tone]] and double_tone_tolerance_hz.
DoubleToneSettings DoubleToneSettingsOf(const AdminConfig& config);
// The way back for show-config: the settings file's siren keys into the loops and pairs.
void TakeDoubleToneSettings(const DoubleToneSettings& settings, AdminConfig& config);

// The [system] table as show-config prints it (without what the loops' keys generated).
std::string FormatSystemToml(const SystemSettings& system);

}  // namespace pagora
