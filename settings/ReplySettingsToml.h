#pragma once
// The replies' keys in the settings file: [system] incident_seconds, [system.replies] with the
// operator's three keys, and the two tables write-config makes from the persons and the loops
// ([system.replies.functions], [[system.replies.rule]]). Read with the same rules by the
// monitor, the sender and pagora-admin; written only where they differ from the defaults, so
// that files of installations without replies stay as they were.

#include <toml++/toml.h>
#include <optional>
#include <string>

#include "settings/RecordingSettingsToml.h"
#include "settings/ReplySettings.h"

namespace pagora {

inline constexpr const char* kIncidentSecondsKey = "incident_seconds";
inline constexpr const char* kRepliesTableKey = "replies";
// What the operator writes in [system.replies]; the generated tables are no keys of theirs.
inline constexpr const char* kReplyOperatorKeys[] = {"enabled", "window_minutes", "country_code"};
inline constexpr const char* kReplyFunctionsKey = "functions";
inline constexpr const char* kReplyRulesKey = "rule";

// The re-alarm keys of one loop, in the order the guide names them.
inline constexpr const char* kEscalationKeys[] = {
    "escalation_minutes", "min_responders", "min_functions", "escalation_groups", "summary_groups"};

// The highest values the keys take; more would be a slip, not a brigade.
inline constexpr int kMaxIncidentSeconds = 3600;
inline constexpr int kMaxReplyWindowMinutes = 1440;
inline constexpr int kMaxEscalationMinutes = 240;
inline constexpr int kMaxResponders = 1000;

// The re-alarm keys present in `table` (a [[loop]] of the operator's TOML or a generated rule)
// into `rule`; absent ones stay as they are. `name` is the table the sentences name
// ("[[system.replies.rule]]"); empty where the caller names the place itself.
std::optional<SettingProblem> ReadEscalationKeys(const toml::table& table, const std::string& name,
                                                 EscalationRule& rule);

// A list of non-empty texts (the functions of a person, the groups of a rule) into `out`;
// absent leaves `out` alone. `name` is the table the sentence names; empty: none.
std::optional<SettingProblem> ReadTomlTexts(const toml::node* node, const std::string& key,
                                            const std::string& name, std::vector<std::string>& out);

// The re-alarm keys of a rule that differ from the defaults, one "key = value\n" each.
std::string FormatEscalationKeys(const EscalationRule& rule);

// A TOML array of texts: ["AGT", "MA"].
std::string FormatTomlTexts(const std::vector<std::string>& texts);

// incident_seconds of [system] and the table [system.replies] (the generated ones included).
std::optional<SettingProblem> ParseReplySettings(const toml::table& system,
                                                 ReplySettings& settings);

// The [system] line of incident_seconds; nothing at its default.
std::string FormatIncidentSeconds(const ReplySettings& settings);

// "\n[system.replies]\n…" with the generated tables, or nothing when every value is the default.
std::string FormatReplySettings(const ReplySettings& settings);

}  // namespace pagora
