#pragma once
// [system.display] in the settings file: read with the same rules by the monitor and by
// pagora-admin write-config, written back only when the table says anything.

#include <toml++/toml.h>
#include <optional>
#include <string>

#include "settings/DisplaySettings.h"
#include "settings/RecordingSettingsToml.h"

namespace pagora {

inline constexpr const char* kDisplayTableKey = "display";

// The table `node` (the value of [system] "display") into `settings`.
std::optional<SettingProblem> ParseDisplaySettings(const toml::node& node,
                                                   DisplaySettings& settings);

// "\n[system.display]\n…" or nothing when the display is off and nothing else is set.
std::string FormatDisplaySettings(const DisplaySettings& settings);

// The keys the table knows (pagora-admin refuses others).
inline constexpr const char* kDisplayKeys[] = {"listen",     "token_file",  "alarm_minutes",
                                               "display_on", "display_off", "stay_on"};

}  // namespace pagora
