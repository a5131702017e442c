#pragma once
// [system.recording] in the settings file: read with the same rules by the monitor and by
// pagora-admin write-config, and written back only when it differs from the defaults, so that
// files of installations without recordings stay as they were.

#include <toml++/toml.h>
#include <optional>
#include <string>

#include "settings/RecordingSettings.h"

namespace pagora {

struct SettingProblem {
    toml::source_region where;
    std::string sentence;  // German, without the file and line the caller puts in front
};

inline constexpr const char* kRecordingTableKey = "recording";

// The table `node` (the value of [system] "recording") into `settings`.
std::optional<SettingProblem> ParseRecordingSettings(const toml::node& node,
                                                     RecordingSettings& settings);

// "\n[system.recording]\n…" or nothing when every value is the default.
std::string FormatRecordingSettings(const RecordingSettings& settings);

// The keys the table knows (pagora-admin refuses others).
inline constexpr const char* kRecordingKeys[] = {"enabled",     "level_dbfs",     "hang_seconds",
                                                 "max_seconds", "retention_days", "max_total_mb"};

}  // namespace pagora
