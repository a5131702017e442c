#pragma once
// The operator's view of both configuration files: detection settings and loops of
// SMSConfig1.dat, the alarm plan of SMSConfig2.dat. Texts are held as Windows-1252 bytes, as
// the files hold them; the TOML form converts at its edge.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/CivilDateTime.h"
#include "settings/ReplySettings.h"
#include "settings/WeekdayKeys.h"

namespace pagora {

// The ten detection settings in the order SMSConfig1.dat holds them.
inline constexpr std::array<const char*, 10> kDetectorKeys = {
    "frequency_tolerance", "minimum_frequency",   "hits_per_tone", "sequence_timeout_ms",
    "peaks_examined",      "magnitude_threshold", "hold_off_ms",   "cpu_high_percent",
    "cpu_low_percent",     "restart_period_ms",
};

// [detector]'s one key beyond the ten: the tolerance of the siren's double tone.
inline constexpr const char* kDoubleToneToleranceKey = "double_tone_tolerance_hz";

struct AdminTone {
    std::int32_t frequency = 0;
    std::optional<std::int32_t> altFrequency;
    friend bool operator==(const AdminTone&, const AdminTone&) = default;
};

struct AdminLoop {
    std::string name;
    std::vector<AdminTone> tones;
    std::vector<std::string> groups;
    // The re-alarm keys (UTF-8 like the settings file they go to; `loop` stays empty here).
    EscalationRule reAlarm{};
    // A siren's loop: its alarm waits for the double tone after the call. Kept in the settings
    // file, not in SMSConfig1.dat, whose layout has no room for it.
    bool doubleTone = false;
    std::vector<std::string> silentSignals;  // UTF-8 signal names that alarm nobody
    friend bool operator==(const AdminLoop&, const AdminLoop&) = default;
};

// A date bound of a period or daily window, as the plan stores it.
struct AdminDate {
    enum class Status { Valid, Invalid, Null };
    Status status = Status::Valid;
    CivilDateTime at{1899, 12, 30};  // the plan's day 0 until set
    friend bool operator==(const AdminDate&, const AdminDate&) = default;
};

struct AdminRange {
    AdminDate start, end;
    friend bool operator==(const AdminRange&, const AdminRange&) = default;
};

struct AdminPerson {
    std::int32_t personId = 0;
    std::string namePart1, namePart2, remark, number1, number2;
    bool useNumber1 = false, useNumber2 = false;
    // Free words as written (UTF-8): they go to the settings file by person id, not the plan.
    std::vector<std::string> functions{};
    friend bool operator==(const AdminPerson&, const AdminPerson&) = default;
};

struct AdminGroup {
    std::string name;
    bool active = true;
    std::array<bool, 7> weekdays = {true, true, true, true, true, true, true};  // Monday first
    std::vector<AdminRange> periods;
    std::vector<AdminRange> dailyWindows;
    std::vector<AdminPerson> persons;
    friend bool operator==(const AdminGroup&, const AdminGroup&) = default;
};

// Where the entries stood in the operator's TOML, for messages. No part of the configuration's
// value: two configurations that differ only here are equal. Keys: "detector.<key>",
// "sender.<key>", "loop.<i>", "loop.<i>.tones.<j>", "loop.<i>.code", "loop.<i>.groups.<j>",
// "group.<i>", "group.<i>.periods.<j>", "group.<i>.person.<k>", "group.<i>.person.<k>.<key>",
// "loop.<i>.<re-alarm key>", "loop.<i>.escalation_groups.<j>", "loop.<i>.summary_groups.<j>",
// "loop.<i>.min_functions.<function>", "loop.<i>.silent_signals", "double_tone.<i>" (indices
// from 0).
struct AdminSource {
    std::string file;
    std::map<std::string, int> lines;

    // "file:line: ", "file: " or "" for a configuration that came from no file.
    std::string Prefix(const std::string& key) const;
    friend bool operator==(const AdminSource&, const AdminSource&) { return true; }
};

// A pair of [[double_tone]]: added to the siren's table, or replacing the pair of its name.
struct AdminDoubleTonePair {
    std::string name;  // UTF-8
    std::int32_t firstHz = 0;
    std::int32_t secondHz = 0;
    friend bool operator==(const AdminDoubleTonePair&, const AdminDoubleTonePair&) = default;
};

struct AdminConfig {
    std::array<std::int32_t, 10> detector{};  // kDetectorKeys order
    std::int32_t waitMs = 6000, timeoutMs = 5000, comPort = 0;
    std::vector<AdminLoop> loops;
    std::vector<AdminGroup> groups;
    // [detector] double_tone_tolerance_hz (0: each tone's own) and [[double_tone]].
    std::int32_t doubleToneToleranceHz = 0;
    std::vector<AdminDoubleTonePair> doubleTonePairs;
    AdminSource source;
    friend bool operator==(const AdminConfig&, const AdminConfig&) = default;
};

}  // namespace pagora
