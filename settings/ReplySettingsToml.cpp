/*
 * Turns the reply settings of a parsed [system] table into ReplySettings, and ReplySettings back
 * into TOML text. ParseReplySettings goes from the outer table down through the readers for single
 * numbers, text lists, the functions of persons and the rules. A reader returns nothing on
 * success, or a SettingProblem with the position and a German sentence, and its caller hands the
 * first problem straight up. Readers collect into local values and assign their output at the very
 * end, so a failed read leaves the caller's settings as they were. FormatReplySettings goes the
 * opposite way and uses the same key names.
 */
#include "settings/ReplySettingsToml.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "settings/SettingsToml.h"

namespace pagora {

namespace {

const std::string kTable = "[system.replies]";

std::string Quoted(const std::string& key) { return "'" + key + "'"; }

// " in [system.replies]"; nothing where the sentence already names its place.
std::string In(const std::string& name) { return name.empty() ? std::string() : " in " + name; }

// A whole number from least to most; absent leaves `out` alone.
std::optional<SettingProblem> ReadWhole(const toml::node* node, const std::string& key,
                                        const std::string& name, int least, int most, int& out) {
    // An absent key counts as success, so the value the caller put into `out` beforehand acts as
    // the default.
    if (node == nullptr) return std::nullopt;
    const toml::value<std::int64_t>* integer = node->as_integer();
    // The 0 only fills the variable when the node is no integer; the test below looks at the
    // pointer first, so it never passes as a value that was read.
    const std::int64_t value = integer != nullptr ? integer->get() : 0;
    // The range is checked on 64 bits, before the cast to int. Cast first, 4294967297 would
    // typically turn into 1 and pass.
    if (integer == nullptr || value < least || value > most) {
        std::string sentence = Quoted(key) + In(name) + " muss eine ganze Zahl von " +
                               std::to_string(least) + " bis " + std::to_string(most) + " sein";
        // The extra half sentence comes only for a real negative integer, not for a text or a
        // fraction, where it would mislead.
        if (integer != nullptr && value < 0) sentence += "; negative Zahlen gibt es hier nicht";
        return SettingProblem{node->source(), sentence + "."};
    }
    out = static_cast<int>(value);
    return std::nullopt;
}

}  // namespace

// Checks the entries one by one and reports a bad one at its own position; a node that is no list
// at all is reported at the node. An empty list is accepted and empties `out`.
std::optional<SettingProblem> ReadTomlTexts(const toml::node* node, const std::string& key,
                                            const std::string& name,
                                            std::vector<std::string>& out) {
    if (node == nullptr) return std::nullopt;
    // The size test comes first because key.size() - 7 is unsigned and would wrap for a short key.
    // "summary_groups" ends in the seven characters and gets the group example; a person's number
    // such as "17" gets the function example.
    const bool groups = key.size() > 7 && key.compare(key.size() - 7, 7, "_groups") == 0;
    const std::string example = groups ? "[\"Reserve\"]" : "[\"AGT\"]";
    const toml::array* list = node->as_array();
    std::vector<std::string> texts;
    // With a null list the loop body never runs, and the check after the loop reports the wrong
    // type.
    for (std::size_t i = 0; list != nullptr && i < list->size(); ++i) {
        const auto* text = list->get(i)->as_string();
        if (text == nullptr || text->get().empty()) {
            return SettingProblem{list->get(i)->source(),
                                  Quoted(key) + In(name) +
                                      " muss eine Liste nicht leerer Texte sein, etwa " + example +
                                      "."};
        }
        texts.push_back(text->get());
    }
    if (list == nullptr) {
        return SettingProblem{
            node->source(),
            Quoted(key) + In(name) + " muss eine Liste von Texten sein, etwa " + example + "."};
    }
    // Replaces the former content as a whole; nothing is merged with what `out` held.
    out = std::move(texts);
    return std::nullopt;
}

namespace {

// Reads the inline table of function names and their minimum numbers. If the key is there, its
// table replaces the whole former map; if it is absent, the map stays.
std::optional<SettingProblem> ReadMinFunctions(const toml::table& table, const std::string& name,
                                               std::map<std::string, int>& out) {
    const toml::node* node = table.get("min_functions");
    if (node == nullptr) return std::nullopt;
    const toml::table* functions = node->as_table();
    if (functions == nullptr) {
        return SettingProblem{node->source(), "'min_functions'" + In(name) +
                                                  " muss eine Tabelle sein, etwa { AGT = 4, "
                                                  "MA = 1 }."};
    }
    std::map<std::string, int> read;
    for (auto&& [function, value] : *functions) {
        const std::string word(function.str());
        int minimum = 0;
        // The place is nested into the name, so a wrong number reads "'AGT' in 'min_functions' in
        // [[system.replies.rule]] muss ...". With an empty name the last part drops out.
        if (auto problem =
                ReadWhole(&value, word, "'min_functions'" + In(name), 0, kMaxResponders, minimum)) {
            return problem;
        }
        read[word] = minimum;
    }
    out = std::move(read);
    return std::nullopt;
}

// TOML keys are texts, so each person's number has to be converted from its key before the list
// behind it is read.
std::optional<SettingProblem> ReadFunctionsTable(
    const toml::node& node, std::map<std::int32_t, std::vector<std::string>>& out) {
    const std::string name = "[system.replies.functions]";
    const toml::table* table = node.as_table();
    if (table == nullptr) return SettingProblem{node.source(), name + " muss eine Tabelle sein."};
    std::map<std::int32_t, std::vector<std::string>> read;
    for (auto&& [key, value] : *table) {
        const std::string id(key.str());
        std::size_t used = 0;
        long long number = 0;
        // stoll throws both for a key without a leading number and for one too large for long
        // long. Either way `used` becomes 0, which the check below takes as a refusal.
        try {
            number = std::stoll(id, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // `used` must cover the whole key: "12a" stops after 2 of 3 characters and is refused. The
        // limits keep the later cast exact; 3000000000 fits into long long but not into 32 bits.
        if (used == 0 || used != id.size() || number < std::numeric_limits<std::int32_t>::min() ||
            number > std::numeric_limits<std::int32_t>::max()) {
            return SettingProblem{value.source(),
                                  "in " + name + " steht " + Quoted(id) +
                                      ", das ist keine Personennummer (person_id)."};
        }
        std::vector<std::string> functions;
        // The number serves as the key in the sentence, so a bad list is reported under the person
        // it belongs to.
        if (auto problem = ReadTomlTexts(&value, id, name, functions)) return problem;
        read[static_cast<std::int32_t>(number)] = std::move(functions);
    }
    out = std::move(read);
    return std::nullopt;
}

// Reads the rules in file order. Each one starts from a default EscalationRule, so keys missing in
// one entry take the defaults and not the values of the entry before.
std::optional<SettingProblem> ReadRules(const toml::node& node, std::vector<EscalationRule>& out) {
    const std::string name = "[[system.replies.rule]]";
    // The test covers every element, which is what allows as_table() to be dereferenced in the
    // loop without a check of its own.
    const toml::array* list = node.is_array_of_tables() ? node.as_array() : nullptr;
    if (list == nullptr) {
        return SettingProblem{node.source(), name + " muss eine Liste von Tabellen sein."};
    }
    std::vector<EscalationRule> rules;
    for (const toml::node& entry : *list) {
        const toml::table& table = *entry.as_table();
        EscalationRule rule;
        const toml::node* loop = table.get("loop");
        // A missing, a non-text and an empty 'loop' share one sentence. The position is that of
        // the table, since there may be no node for the key.
        if (loop == nullptr || !loop->is_string() || loop->as_string()->get().empty()) {
            return SettingProblem{table.source(),
                                  name + " braucht 'loop', den Namen der Schleife."};
        }
        rule.loop = loop->as_string()->get();
        if (auto problem = ReadEscalationKeys(table, name, rule)) return problem;
        rules.push_back(std::move(rule));
    }
    out = std::move(rules);
    return std::nullopt;
}

// Writes an inline table, for example { "AGT" = 4, "MA" = 1 }, and {} for an empty map. The map is
// sorted by name, so equal content gives equal text.
std::string FormatMinFunctions(const std::map<std::string, int>& functions) {
    std::string text = "{";
    bool first = true;
    for (const auto& [function, minimum] : functions) {
        text += (first ? " " : ", ") + TomlQuoted(function) + " = " + std::to_string(minimum);
        first = false;
    }
    return text + (functions.empty() ? "}" : " }");
}

}  // namespace

// Works on a copy of the caller's rule and not on a fresh one: that keeps the values of absent
// keys, and a mistake in the last key does not leave the first ones half applied.
std::optional<SettingProblem> ReadEscalationKeys(const toml::table& table, const std::string& name,
                                                 EscalationRule& rule) {
    EscalationRule read = rule;
    if (auto problem = ReadWhole(table.get("escalation_minutes"), "escalation_minutes", name, 0,
                                 kMaxEscalationMinutes, read.escalationMinutes)) {
        return problem;
    }
    if (auto problem = ReadWhole(table.get("min_responders"), "min_responders", name, 0,
                                 kMaxResponders, read.minResponders)) {
        return problem;
    }
    if (auto problem = ReadMinFunctions(table, name, read.minFunctions)) return problem;
    if (auto problem = ReadTomlTexts(table.get("escalation_groups"), "escalation_groups", name,
                                     read.escalationGroups)) {
        return problem;
    }
    if (auto problem = ReadTomlTexts(table.get("summary_groups"), "summary_groups", name,
                                     read.summaryGroups)) {
        return problem;
    }
    rule = std::move(read);
    return std::nullopt;
}

std::string FormatTomlTexts(const std::vector<std::string>& texts) {
    std::string text = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        text += (i > 0 ? ", " : "") + TomlQuoted(texts[i]);
    }
    return text + "]";
}

std::string FormatEscalationKeys(const EscalationRule& rule) {
    // A default rule supplies the values to compare with, so a changed default in EscalationRule
    // needs no change here. The loop's name is not written; the caller does that.
    const EscalationRule none;
    std::string text;
    if (rule.escalationMinutes != none.escalationMinutes) {
        text += "escalation_minutes = " + std::to_string(rule.escalationMinutes) + "\n";
    }
    if (rule.minResponders != none.minResponders) {
        text += "min_responders = " + std::to_string(rule.minResponders) + "\n";
    }
    // The map and the lists are left out when empty, so an emptied one reads back as whatever the
    // reader started with.
    if (!rule.minFunctions.empty()) {
        text += "min_functions = " + FormatMinFunctions(rule.minFunctions) + "\n";
    }
    if (!rule.escalationGroups.empty()) {
        text += "escalation_groups = " + FormatTomlTexts(rule.escalationGroups) + "\n";
    }
    if (!rule.summaryGroups.empty()) {
        text += "summary_groups = " + FormatTomlTexts(rule.summaryGroups) + "\n";
    }
    return text;
}

std::optional<SettingProblem> ParseReplySettings(const toml::table& system,
                                                 ReplySettings& settings) {
    // Starts from the defaults and not from `settings`: a key missing in the file goes back to its
    // default instead of keeping an earlier value.
    ReplySettings read;
    // This key stands in [system] itself, so it is read even when there is no [system.replies]
    // table.
    if (auto problem = ReadWhole(system.get(kIncidentSecondsKey), kIncidentSecondsKey, "[system]",
                                 0, kMaxIncidentSeconds, read.incidentSeconds)) {
        return problem;
    }
    if (const toml::node* node = system.get(kRepliesTableKey)) {
        const toml::table* replies = node->as_table();
        if (replies == nullptr) {
            return SettingProblem{node->source(), kTable + " muss eine Tabelle sein."};
        }
        if (const toml::node* enabled = replies->get("enabled")) {
            if (!enabled->is_boolean()) {
                return SettingProblem{enabled->source(),
                                      "'enabled' in " + kTable + " muss true oder false sein."};
            }
            read.enabled = enabled->as_boolean()->get();
        }
        // The least value is 1, so a window of 0 minutes is refused, unlike the other numbers
        // here, which may be 0.
        if (auto problem = ReadWhole(replies->get("window_minutes"), "window_minutes", kTable, 1,
                                     kMaxReplyWindowMinutes, read.windowMinutes)) {
            return problem;
        }
        if (const toml::node* code = replies->get("country_code")) {
            const auto* text = code->as_string();
            // The order of the tests matters: the pointer comes first, and front() needs a text
            // that is not empty. "49" passes; "+49" fails on the plus sign, "049" on the leading
            // zero, "0049" on its length, and an unquoted 49 because it is no text.
            const bool digits = text != nullptr && !text->get().empty() &&
                                text->get().size() <= 3 &&
                                std::all_of(text->get().begin(), text->get().end(),
                                            [](char c) { return c >= '0' && c <= '9'; }) &&
                                text->get().front() != '0';
            if (!digits) {
                return SettingProblem{code->source(),
                                      "'country_code' in " + kTable +
                                          " muss die Landesvorwahl aus Ziffern sein, ohne + und "
                                          "ohne 00, etwa \"49\"."};
            }
            read.countryCode = text->get();
        }
        if (const toml::node* functions = replies->get(kReplyFunctionsKey)) {
            if (auto problem = ReadFunctionsTable(*functions, read.personFunctions)) return problem;
        }
        if (const toml::node* rules = replies->get(kReplyRulesKey)) {
            if (auto problem = ReadRules(*rules, read.rules)) return problem;
        }
    }
    // Reached only when every part was read without a problem.
    settings = std::move(read);
    return std::nullopt;
}

std::string FormatIncidentSeconds(const ReplySettings& settings) {
    if (settings.incidentSeconds == kDefaultIncidentSeconds) return {};
    return std::string(kIncidentSecondsKey) + " = " + std::to_string(settings.incidentSeconds) +
           "\n";
}

std::string FormatReplySettings(const ReplySettings& settings) {
    // The comparison takes in the whole struct, so the copy's incidentSeconds is set to the
    // default first. Otherwise a changed incident_seconds alone would bring a [system.replies]
    // table into the file.
    ReplySettings table = settings;
    table.incidentSeconds = kDefaultIncidentSeconds;  // a [system] key, see above
    if (table == ReplySettings{}) return {};
    // Once the table is written, its three keys appear even where they hold defaults. They must
    // come before the two tables below, because a key after a new header would belong to that
    // table.
    std::string text = "\n" + kTable + "\nenabled = " + (settings.enabled ? "true" : "false") +
                       "\nwindow_minutes = " + std::to_string(settings.windowMinutes) +
                       "\ncountry_code = " + TomlQuoted(settings.countryCode) + "\n";
    if (!settings.personFunctions.empty()) {
        // Made by write-config from the persons' 'functions'; show-config shows them there.
        text += "\n[system.replies.functions]\n";
        // The number is written as a quoted key, for example "17" = ["AGT"], which
        // ReadFunctionsTable converts back.
        for (const auto& [personId, functions] : settings.personFunctions) {
            text +=
                TomlQuoted(std::to_string(personId)) + " = " + FormatTomlTexts(functions) + "\n";
        }
    }
    // Rules keep the order of the vector, the same order in which ReadRules collects them.
    for (const EscalationRule& rule : settings.rules) {
        // Made by write-config from the loops' re-alarm keys.
        text += "\n[[system.replies.rule]]\nloop = " + TomlQuoted(rule.loop) + "\n" +
                FormatEscalationKeys(rule);
    }
    return text;
}

}  // namespace pagora
