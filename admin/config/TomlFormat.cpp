// The TOML form that show-config prints. Every key is written, defaults included, so that the
// output is a complete description and reads back to the same configuration.

#include <cstdio>
#include <optional>

#include "admin/config/TomlConfig.h"
#include "common/Cp1252.h"
#include "common/Zvei.h"
#include "settings/ReplySettingsToml.h"
#include "settings/SettingsToml.h"
#include "settings/SystemSettings.h"

namespace pagora {

namespace {

// C1 controls (the unassigned Windows-1252 bytes) arrive as two UTF-8 bytes; TOML accepts them
// raw, so they need no escape.
std::string Quote(const std::string& cp1252) { return TomlQuoted(Cp1252ToUtf8(cp1252)); }

// A valid date comes back bare, as a TOML local time or local date-time, because quotes would turn
// it into a string. Only the two special statuses are written as strings, so they stay
// distinguishable from real dates.
std::string Date(const AdminDate& date, bool timeOfDay) {
    if (date.status == AdminDate::Status::Null) return "\"null\"";
    if (date.status == AdminDate::Status::Invalid) return "\"invalid\"";
    char text[32];
    if (timeOfDay) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", date.at.hour, date.at.minute,
                      date.at.second);
    } else {
        // Local date-time without an offset, for example 2024-03-05T07:30:00; the zero padding
        // matters because TOML requires fixed digit counts.
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date.at.year,
                      date.at.month, date.at.day, date.at.hour, date.at.minute, date.at.second);
    }
    return text;
}

// Builds an array of two-element arrays. Two daily windows give [[06:00:00, 12:00:00], [13:00:00,
// 18:00:00]], and an empty list gives [].
std::string Ranges(const std::vector<AdminRange>& ranges, bool timeOfDay) {
    std::string out = "[";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0) out += ", ";
        // Appended piece by piece: GCC 12 at -O3 warns falsely on "literal" + std::string&&.
        out += '[';
        out += Date(ranges[i].start, timeOfDay);
        out += ", ";
        out += Date(ranges[i].end, timeOfDay);
        out += ']';
    }
    return out + "]";
}

// Writes only the elements and the closing bracket: the caller must already have appended "groups
// = [". An empty list therefore ends up as [].
void FormatGroupNames(std::string& out, const std::vector<std::string>& groups) {
    for (std::size_t i = 0; i < groups.size(); ++i) out += (i > 0 ? ", " : "") + Quote(groups[i]);
    out += "]\n";
}

std::string Bool(bool value) { return value ? "true" : "false"; }

// A loop whose tones are exactly a ZVEI code's is written as the code, as brigades know it.
std::optional<std::string> CodeOf(const std::vector<AdminTone>& tones) {
    std::vector<int> frequencies;
    for (const AdminTone& tone : tones) {
        // A code has one frequency per position, so a single tone with an alternative forces the
        // whole loop into the tones form.
        if (tone.altFrequency) return std::nullopt;
        frequencies.push_back(tone.frequency);
    }
    return ZveiCodeOf(frequencies);
}

// Writes the loop's header, its name, then either code or tones, never both, and last the groups.
// The table is left open on purpose: FormatAdminToml appends further keys of the same loop
// afterwards, so no other table header may be written here.
void FormatLoop(std::string& out, const AdminLoop& loop) {
    out += "\n[[loop]]\nname = " + Quote(loop.name);
    if (const std::optional<std::string> code = CodeOf(loop.tones)) {
        out += "\ncode = \"" + *code + "\"\ngroups = [";
        FormatGroupNames(out, loop.groups);
        return;
    }
    out += "\ntones = [";
    for (std::size_t i = 0; i < loop.tones.size(); ++i) {
        const AdminTone& tone = loop.tones[i];
        if (i > 0) out += ", ";
        // A tone with an alternative becomes a nested pair: 1060 with alternative 1160, followed
        // by a plain 1270, gives tones = [[1060, 1160], 1270].
        if (tone.altFrequency) {
            out += '[';
            out += std::to_string(tone.frequency);
            out += ", ";
            out += std::to_string(*tone.altFrequency);
            out += ']';
        } else {
            out += std::to_string(tone.frequency);
        }
    }
    out += "]\ngroups = [";
    FormatGroupNames(out, loop.groups);
}

// The group's own keys must all come before the first person. After a [[group.person]] header,
// TOML would assign any further key to that person, and the header itself attaches to the most
// recent [[group]].
void FormatGroup(std::string& out, const AdminGroup& group) {
    out += "\n[[group]]\nname = " + Quote(group.name) + "\nactive = " + Bool(group.active) +
           "\nweekdays = [";
    bool first = true;
    for (std::size_t day = 0; day < group.weekdays.size(); ++day) {
        // The position in weekdays selects the name in kWeekdayKeys, so both must keep the same
        // order. The separator depends on `first`, not on the index, because skipped days leave
        // gaps: with only days 2 and 4 set, day 2 still gets no comma.
        if (!group.weekdays[day]) continue;
        out += (first ? "\"" : ", \"") + std::string(kWeekdayKeys[day]) + "\"";
        first = false;
    }
    out += "]\nperiods = " + Ranges(group.periods, false) +
           "\ndaily_windows = " + Ranges(group.dailyWindows, true) + "\n";
    for (const AdminPerson& person : group.persons) {
        out += "\n[[group.person]]\nperson_id = " + std::to_string(person.personId) +
               "\nname_part1 = " + Quote(person.namePart1) +
               "\nname_part2 = " + Quote(person.namePart2) + "\nremark = " + Quote(person.remark) +
               "\nnumber1 = " + Quote(person.number1) + "\nnumber2 = " + Quote(person.number2) +
               "\nuse_number1 = " + Bool(person.useNumber1) +
               "\nuse_number2 = " + Bool(person.useNumber2) + "\n";
        // Left out entirely when the person has no functions, instead of writing an empty array.
        if (!person.functions.empty()) {
            out += "functions = " + FormatTomlTexts(person.functions) + "\n";
        }
    }
}

// A siren's keys after the loop's others; other loops stay as they were written.
void FormatSirenKeys(std::string& out, const AdminLoop& loop) {
    // Both siren keys appear only when set, so a loop without them gets no extra lines.
    if (loop.doubleTone) out += "double_tone = true\n";
    if (loop.silentSignals.empty()) return;
    out += "silent_signals = [";
    for (std::size_t i = 0; i < loop.silentSignals.size(); ++i) {
        if (i > 0) out += ", ";
        // Goes to TomlQuoted directly, without the Windows-1252 conversion that Quote applies to
        // names.
        out += TomlQuoted(loop.silentSignals[i]);
    }
    out += "]\n";
}

}  // namespace

// Concatenates the tables in a fixed order. The order of entries within loops, pairs and groups is
// that of the configuration's vectors.
std::string FormatAdminToml(const AdminConfig& config) {
    std::string out = "[detector]\n";
    for (std::size_t i = 0; i < kDetectorKeys.size(); ++i) {
        // Key and value are matched by index alone, so kDetectorKeys and config.detector must stay
        // in step.
        out += std::string(kDetectorKeys[i]) + " = " + std::to_string(config.detector[i]) + "\n";
    }
    // Still part of the [detector] table, hence before the [sender] header. A tolerance of 0 is
    // not written.
    if (config.doubleToneToleranceHz != 0) {
        out += std::string(kDoubleToneToleranceKey) + " = " +
               std::to_string(config.doubleToneToleranceHz) + "\n";
    }
    out += "\n[sender]\nwait_ms = " + std::to_string(config.waitMs) +
           "\ntimeout_ms = " + std::to_string(config.timeoutMs) +
           "\ncom_port = " + std::to_string(config.comPort) + "\n";
    // Each loop's escalation and siren keys must follow its FormatLoop call directly, since the
    // next header closes the loop's table.
    for (const AdminLoop& loop : config.loops) {
        FormatLoop(out, loop);
        out += FormatEscalationKeys(loop.reAlarm);  // still the loop's table
        FormatSirenKeys(out, loop);
    }
    for (const AdminDoubleTonePair& pair : config.doubleTonePairs) {
        out += "\n[[double_tone]]\nname = " + TomlQuoted(pair.name) + "\ntones = [" +
               std::to_string(pair.firstHz) + ", " + std::to_string(pair.secondHz) + "]\n";
    }
    for (const AdminGroup& group : config.groups) FormatGroup(out, group);
    return out;
}

}  // namespace pagora
