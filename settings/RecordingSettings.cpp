/*
 * Turns the recording table of the settings file into a RecordingSettings and back into text. Each
 * numeric key has a constant with its bounds and unit, and ReadNumber uses it both for the check
 * and for the German sentence about a mistake. ParseRecordingSettings starts from the defaults,
 * overlays the keys present, compares the two durations and only then replaces the caller's
 * settings.
 */
#include <cstdint>
#include <cstdio>

#include "settings/RecordingSettingsToml.h"

namespace pagora {

namespace {

const std::string kTable = "[system.recording]";

// Both bounds are themselves allowed. `whole` demands a TOML integer, so max_seconds = 60.0 is
// refused, while level_dbfs = -45 is fine without a decimal point.
struct Number {
    const char* key;
    double least;
    double most;
    bool whole;
    const char* unit;  // what the number counts, for the sentence
};

constexpr Number kLevel{"level_dbfs", -90.0, -10.0, false, "dBFS"};
constexpr Number kHang{"hang_seconds", 0.5, 60.0, false, "Sekunden"};
constexpr Number kLongest{"max_seconds", 5.0, 600.0, true, "Sekunden"};
constexpr Number kDays{"retention_days", 0.0, 3650.0, true, "Tage, 0: unbegrenzt"};
constexpr Number kTotal{"max_total_mb", 0.0, 100000.0, true, "MB, 0: unbegrenzt"};

// %g keeps six significant digits and drops trailing zeros: -90.0 becomes "-90". The largest
// bound, 100000, just fits; 1000000 would appear as "1e+06".
std::string Plain(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// An absent key is no problem and leaves `out` as it was, so the caller must fill it with the
// default beforehand.
std::optional<SettingProblem> ReadNumber(const toml::table& table, const Number& number,
                                         double& out) {
    const toml::node* node = table.get(number.key);
    if (node == nullptr) return std::nullopt;
    const bool typed = number.whole ? node->is_integer() : node->is_number();
    const std::optional<double> value = node->value<double>();
    if (!typed || !value || *value < number.least || *value > number.most) {
        return SettingProblem{
            node->source(), "'" + std::string(number.key) + "' in " + kTable + " muss eine " +
                                (number.whole ? "ganze " : "") + "Zahl von " + Plain(number.least) +
                                " bis " + Plain(number.most) + " sein (" + number.unit + ")."};
    }
    out = *value;
    return std::nullopt;
}

// Enough digits to read back the same value, and always a float for TOML.
std::string TomlFloat(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    std::string out = text;
    // "-45" would be read back as an integer, so it becomes "-45.0"; a text with an exponent, such
    // as "1e-05", is already a TOML float.
    if (out.find_first_of(".eE") == std::string::npos) out += ".0";
    return out;
}

}  // namespace

std::optional<SettingProblem> ParseRecordingSettings(const toml::node& node,
                                                     RecordingSettings& settings) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return SettingProblem{node.source(), kTable + " muss eine Tabelle sein."};
    RecordingSettings read;
    if (const toml::node* enabled = table->get("enabled")) {
        if (!enabled->is_boolean()) {
            return SettingProblem{enabled->source(),
                                  "'enabled' in " + kTable + " muss true oder false sein."};
        }
        read.enabled = enabled->as_boolean()->get();
    }
    // The whole numbers pass through doubles so that one loop can read all five keys. Nothing is
    // lost on the way back to int, since a double holds whole numbers of this size exactly.
    double longest = read.maxSeconds;
    double days = read.retentionDays;
    double total = read.maxTotalMb;
    for (const auto& [number, field] :
         {std::pair{&kLevel, &read.levelDbfs}, std::pair{&kHang, &read.hangSeconds},
          std::pair{&kLongest, &longest}, std::pair{&kDays, &days}, std::pair{&kTotal, &total}}) {
        if (auto problem = ReadNumber(*table, *number, *field)) return problem;
    }
    read.maxSeconds = static_cast<int>(longest);
    read.retentionDays = static_cast<int>(days);
    read.maxTotalMb = static_cast<int>(total);
    // Checked last because either value may come from the defaults: max_seconds = 5 alone is
    // within its bounds but meets the default hang of 5.0 and is refused. The problem then points
    // at the table, as there is no hang_seconds to point at.
    if (read.hangSeconds >= read.maxSeconds) {
        const toml::node* hang = table->get(kHang.key);
        return SettingProblem{
            hang != nullptr ? hang->source() : table->source(),
            "'hang_seconds' in " + kTable + " muss kleiner als 'max_seconds' sein (" +
                Plain(read.hangSeconds) + " gegen " + std::to_string(read.maxSeconds) +
                "): sonst endet jeder Mitschnitt erst an der Höchstdauer."};
    }
    settings = read;
    return std::nullopt;
}

// One changed value is enough to write all six keys, so the table then also pins those that still
// equal their defaults.
std::string FormatRecordingSettings(const RecordingSettings& settings) {
    if (settings == RecordingSettings{}) return {};
    return "\n" + kTable + "\nenabled = " + (settings.enabled ? "true" : "false") +
           "\nlevel_dbfs = " + TomlFloat(settings.levelDbfs) +
           "\nhang_seconds = " + TomlFloat(settings.hangSeconds) +
           "\nmax_seconds = " + std::to_string(settings.maxSeconds) +
           "\nretention_days = " + std::to_string(settings.retentionDays) +
           "\nmax_total_mb = " + std::to_string(settings.maxTotalMb) + "\n";
}

}  // namespace pagora
