#pragma once
// Reading and writing the [system] table, shared by the files that read its parts. Messages are
// German and name the file and the line.

#include <toml++/toml.h>
#include <string>

#include <vector>

#include "settings/WatchSettings.h"

namespace pagora {

// A basic TOML string of UTF-8 text: quotes, backslashes and control characters escaped.
std::string TomlQuoted(const std::string& text);

namespace settings_toml {

// "file, Zeile N: " (just "file: " where the line is not known).
std::string LinePrefix(const std::string& sourceName, const toml::source_region& where);
// "'key' in table muss what sein." with the line of node.
std::string TypeError(const std::string& sourceName, const toml::node& node,
                      const std::string& table, const std::string& key, const char* what);
// A text key of table into out; absent leaves out alone. False with error for another type.
bool ReadText(const toml::table& table, const char* key, std::string& out,
              const std::string& sourceName, const std::string& tableName, std::string& error);

// The input watch's and the expected test alarms' keys; false with error on the first mistake.
bool ParseWatches(const toml::table& system, const std::string& sourceName,
                  int& inputSilenceMinutes, std::vector<ExpectedAlarmSettings>& expectedAlarms,
                  std::string& error);
// The [[system.expected_alarm]] tables; the input watch's key for [system] itself.
std::string FormatWatches(const std::vector<ExpectedAlarmSettings>& expectedAlarms);
std::string FormatInputSilence(int minutes);
// The modem watch's keys.
bool ReadModemWatch(const toml::table& system, const std::string& sourceName,
                    ModemWatchSettings& watch, std::string& error);
std::string FormatModemWatch(const ModemWatchSettings& watch);

}  // namespace settings_toml
}  // namespace pagora
