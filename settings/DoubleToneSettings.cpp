/*
 * Reads the siren's double-tone table from a parsed TOML node, writes it back as text and looks up
 * a loop's entry. ParseDoubleToneSettings checks the tolerance first and then hands the two lists
 * to ReadArray, which runs ReadPair or ReadLoop on each entry. The first problem found travels
 * straight back to the caller with its place in the file, and an empty optional means success.
 * Values gather in a local object that replaces the caller's settings only after everything has
 * passed.
 */
#include "settings/DoubleToneSettings.h"

#include <algorithm>

#include "settings/SettingsToml.h"

namespace pagora {

namespace {

const std::string kTable = "[system.double_tone]";
const std::string kPairTable = "[[system.double_tone.pair]]";
const std::string kLoopTable = "[[system.double_tone.loop]]";

// Here a missing key, a value of another type and an empty text are the same mistake. The problem
// points at the value if there is one, otherwise at the table, since an absent key has no place of
// its own.
std::optional<SettingProblem> ReadText(const toml::table& table, const char* key,
                                       const std::string& tableName, std::string& out) {
    const toml::node* node = table.get(key);
    if (node == nullptr || !node->is_string() || node->as_string()->get().empty()) {
        return SettingProblem{node != nullptr ? node->source() : table.source(),
                              "'" + std::string(key) + "' in " + tableName +
                                  " muss ein Text in Anführungszeichen sein."};
    }
    out = node->as_string()->get();
    return std::nullopt;
}

std::optional<SettingProblem> ReadPair(const toml::table& table, DoubleTonePair& pair) {
    if (auto problem = ReadText(table, "name", kPairTable, pair.name)) return problem;
    const toml::node* node = table.get("tones");
    const toml::array* tones = node != nullptr ? node->as_array() : nullptr;
    // Dereferences `tones` without a check, so it may be called only once the pointer is known to
    // be set; the order of the conditions below ensures that. A float such as 675.0 gives nothing,
    // as only TOML integers count.
    const auto tone = [tones](std::size_t i) {
        const toml::node* entry = tones->get(i);
        return entry != nullptr && entry->is_integer() ? entry->value<std::int64_t>()
                                                       : std::nullopt;
    };
    if (tones == nullptr || tones->size() != 2 || !tone(0) || !tone(1)) {
        return SettingProblem{node != nullptr ? node->source() : table.source(),
                              "'tones' in " + kPairTable +
                                  " muss zwei ganze Zahlen in Hz nennen (tones = [675, 1240])."};
    }
    // Clamped before the cast because a 64-bit value could wrap into the valid band: 4294967971
    // would become 675 in a 32-bit int. Both clamp limits lie outside 300 to 3000, so such a value
    // still fails the check below, though the sentence then names 1000000 Hz.
    pair.firstHz = static_cast<int>(std::clamp<std::int64_t>(*tone(0), -1, 1000000));
    pair.secondHz = static_cast<int>(std::clamp<std::int64_t>(*tone(1), -1, 1000000));
    for (const int hz : {pair.firstHz, pair.secondHz}) {
        if (hz < kDoubleToneLowestHz || hz > kDoubleToneHighestHz) {
            return SettingProblem{
                node->source(), "'tones' in " + kPairTable + " '" + pair.name + "' muss Töne von " +
                                    std::to_string(kDoubleToneLowestHz) + " bis " +
                                    std::to_string(kDoubleToneHighestHz) + " Hz nennen (" +
                                    std::to_string(hz) + " Hz)."};
        }
    }
    // `node` cannot be null from here on: without it `tones` would have been null and the function
    // would have returned above.
    if (pair.firstHz == pair.secondHz) {
        return SettingProblem{node->source(), "'tones' in " + kPairTable + " '" + pair.name +
                                                  "' muss zwei verschiedene Töne nennen."};
    }
    return std::nullopt;
}

std::optional<SettingProblem> ReadLoop(const toml::table& table, DoubleToneLoopSettings& loop) {
    if (auto problem = ReadText(table, "loop", kLoopTable, loop.loop)) return problem;
    const toml::node* node = table.get("silent_signals");
    // The key is optional: without it the loop still gets its entry, with no silent signals.
    if (node == nullptr) return std::nullopt;
    const toml::array* names = node->as_array();
    const auto refuse = [node] {
        return SettingProblem{node->source(), "'silent_signals' in " + kLoopTable +
                                                  " muss eine Liste von Texten sein "
                                                  "(silent_signals = [\"Probealarm\"])."};
    };
    if (names == nullptr) return refuse();
    for (const toml::node& name : *names) {
        if (!name.is_string()) return refuse();
        loop.silentSignals.push_back(name.as_string()->get());
    }
    return std::nullopt;
}

// Reads an optional list of tables, in file order. An absent key leaves `out` untouched; a mistake
// in a later entry leaves the earlier ones already appended, so callers pass a list they can throw
// away.
template <typename Entry>
std::optional<SettingProblem> ReadArray(const toml::table& table, const char* key,
                                        const std::string& tableName, std::vector<Entry>& out,
                                        std::optional<SettingProblem> (*read)(const toml::table&,
                                                                              Entry&)) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    const toml::array* entries = node->as_array();
    if (entries == nullptr) {
        return SettingProblem{node->source(), tableName + " muss eine Liste von Tabellen sein."};
    }
    for (const toml::node& entry : *entries) {
        const toml::table* fields = entry.as_table();
        if (fields == nullptr) {
            return SettingProblem{entry.source(), tableName + " muss eine Tabelle sein."};
        }
        // A fresh entry each time, so that a key left out of one table cannot inherit the value of
        // the table before it.
        Entry readEntry;
        if (auto problem = read(*fields, readEntry)) return problem;
        out.push_back(std::move(readEntry));
    }
    return std::nullopt;
}

}  // namespace

std::optional<SettingProblem> ParseDoubleToneSettings(const toml::node& node,
                                                      DoubleToneSettings& settings) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return SettingProblem{node.source(), kTable + " muss eine Tabelle sein."};
    // Starts from the defaults, so a key missing from the table resets that setting instead of
    // keeping what the caller had in `settings`.
    DoubleToneSettings read;
    if (const toml::node* tolerance = table->get("tolerance_hz")) {
        // The type is tested first because value<std::int64_t>() also converts other types where
        // nothing is lost: 5.0 would otherwise pass as 5.
        const std::optional<std::int64_t> value =
            tolerance->is_integer() ? tolerance->value<std::int64_t>() : std::nullopt;
        if (!value || *value < 0 || *value > kDoubleToneMaxToleranceHz) {
            return SettingProblem{tolerance->source(),
                                  "'tolerance_hz' in " + kTable +
                                      " muss eine ganze Zahl von 0 bis " +
                                      std::to_string(kDoubleToneMaxToleranceHz) +
                                      " sein (Hz, 0: die Toleranz jedes Tons)."};
        }
        read.toleranceHz = static_cast<int>(*value);
    }
    if (auto problem = ReadArray(*table, "pair", kPairTable, read.pairs, &ReadPair)) return problem;
    if (auto problem = ReadArray(*table, "loop", kLoopTable, read.loops, &ReadLoop)) return problem;
    settings = std::move(read);
    return std::nullopt;
}

// Once anything differs from the defaults the tolerance is written too, even when it is 0. It must
// stand before the lists: in TOML a key belongs to the last header above it, so after a pair it
// would become that pair's key.
std::string FormatDoubleToneSettings(const DoubleToneSettings& settings) {
    if (settings == DoubleToneSettings{}) return {};
    std::string text =
        "\n" + kTable + "\ntolerance_hz = " + std::to_string(settings.toleranceHz) + "\n";
    for (const DoubleTonePair& pair : settings.pairs) {
        text += "\n" + kPairTable + "\nname = " + TomlQuoted(pair.name) + "\ntones = [" +
                std::to_string(pair.firstHz) + ", " + std::to_string(pair.secondHz) + "]\n";
    }
    for (const DoubleToneLoopSettings& loop : settings.loops) {
        text += "\n" + kLoopTable + "\nloop = " + TomlQuoted(loop.loop) + "\nsilent_signals = [";
        // With no signals the loop adds nothing and the line reads "silent_signals = []", which
        // ReadLoop accepts as an empty list.
        for (std::size_t i = 0; i < loop.silentSignals.size(); ++i) {
            text += (i > 0 ? ", " : "") + TomlQuoted(loop.silentSignals[i]);
        }
        text += "]\n";
    }
    return text;
}

// Compares names exactly, byte for byte, and the first match wins if a loop is listed twice. The
// pointer leads into `settings.loops`, so it must not outlive the settings or a change to that
// list.
const DoubleToneLoopSettings* FindDoubleToneLoop(const DoubleToneSettings& settings,
                                                 const std::string& loop) {
    const auto found = std::find_if(settings.loops.begin(), settings.loops.end(),
                                    [&loop](const auto& entry) { return entry.loop == loop; });
    return found != settings.loops.end() ? &*found : nullptr;
}

}  // namespace pagora
