#pragma once
// The siren's double tone in the settings file: which loops wait for it after their call, the
// signals that alarm nobody on a loop, the tolerance and the pairs that add to or replace the
// detector's table. pagora-admin write-config generates [system.double_tone] from the
// operator's [[loop]] keys, [[double_tone]] and double_tone_tolerance_hz; the monitor reads it
// with the same rules. Written only when it holds something, so that other installations'
// files stay as they were.

#include <toml++/toml.h>
#include <optional>
#include <string>
#include <vector>

#include "settings/RecordingSettingsToml.h"

namespace pagora {

// A signal of the pair table: its name (UTF-8) and its two tones in Hz.
struct DoubleTonePair {
    std::string name;
    int firstHz = 0;
    int secondHz = 0;
    friend bool operator==(const DoubleTonePair&, const DoubleTonePair&) = default;
};

// A loop whose alarm waits for the double tone after its call.
struct DoubleToneLoopSettings {
    std::string loop;                        // UTF-8, as the loop is named in the alarm
    std::vector<std::string> silentSignals;  // signals that alarm nobody on this loop
    friend bool operator==(const DoubleToneLoopSettings&, const DoubleToneLoopSettings&) = default;
};

struct DoubleToneSettings {
    int toleranceHz = 0;                // 0: each tone's own tolerance
    std::vector<DoubleTonePair> pairs;  // added to the table, or replacing one of its name
    std::vector<DoubleToneLoopSettings> loops;
    friend bool operator==(const DoubleToneSettings&, const DoubleToneSettings&) = default;
};

inline constexpr const char* kDoubleToneTableKey = "double_tone";
// A tolerance beyond this would make neighbouring pairs of the table one.
inline constexpr int kDoubleToneMaxToleranceHz = 50;
// Tones of a pair lie in the radio channel's band.
inline constexpr int kDoubleToneLowestHz = 300;
inline constexpr int kDoubleToneHighestHz = 3000;

// The table `node` (the value of [system] "double_tone") into `settings`.
std::optional<SettingProblem> ParseDoubleToneSettings(const toml::node& node,
                                                      DoubleToneSettings& settings);

// "\n[system.double_tone]\n…" or nothing when it holds nothing.
std::string FormatDoubleToneSettings(const DoubleToneSettings& settings);

// The loop's entry, or null when the loop does not wait for a double tone.
const DoubleToneLoopSettings* FindDoubleToneLoop(const DoubleToneSettings& settings,
                                                 const std::string& loop);

}  // namespace pagora
