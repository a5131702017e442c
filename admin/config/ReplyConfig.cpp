/*
 * Moves the members' functions and the loops' re-alarm rules between the operator's configuration
 * and the reply settings, and judges whether they can work. WithConfigReplies and
 * ShowConfigReplies are the two directions: one collects rules and functions into lists keyed by
 * loop name and person id, the other spreads them back. Loop and group names are Windows-1252 in
 * the configuration and UTF-8 in rules and messages, so comparisons and output go through a
 * conversion. CheckReplyRules records refusals in ConfigProblems, while ReplyWarnings returns
 * sentences about rules that are valid but have no or partial effect.
 */
#include "admin/config/ReplyConfig.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "common/Cp1252.h"

namespace pagora {

namespace {

// Counts from 0 in the order of config.loops: the third loop is "loop.2", its first escalation
// group "loop.2.escalation_groups.0". Refuse looks these keys up in the source's line table, so
// both must be spelled alike.
std::string LoopKey(std::size_t l) { return "loop." + std::to_string(l); }

std::string Shown(const std::string& utf8) { return "'" + utf8 + "'"; }

std::string ShownLoop(const AdminLoop& loop) {
    return "Schleife " + Shown(Cp1252ToUtf8(loop.name));
}

// A rule exists as soon as one field differs from a default EscalationRule. The loop name is
// cleared first, because a name alone asks for nothing.
bool HasRule(const EscalationRule& rule) {
    EscalationRule bare = rule;
    bare.loop.clear();
    return bare != EscalationRule{};
}

void Refuse(const AdminConfig& config, ConfigProblems& problems, const std::string& key,
            const std::string& text) {
    if (problems.Covers(key)) return;
    const auto line = config.source.lines.find(key);
    problems.Add(key, line == config.source.lines.end() ? 0 : line->second,
                 config.source.Prefix(key) + text);
}

// "Reserve" and "Führung": the names of the configuration's groups, each as written.
std::string KnownGroups(const AdminConfig& config) {
    std::string names;
    for (const AdminGroup& group : config.groups) {
        names += (names.empty() ? "" : ", ") + Shown(Cp1252ToUtf8(group.name));
    }
    // Without groups the hint vanishes, so the caller's sentence closes directly with its full
    // stop.
    return names.empty() ? "" : " (es gibt " + names + ")";
}

// Group names in a rule are UTF-8 and are converted before comparing. A name that Windows-1252
// cannot express gives no value and counts as unknown. Each unknown entry is refused under its own
// index, so two wrong names give two problems.
void CheckGroups(const AdminConfig& config, ConfigProblems& problems, std::size_t l,
                 const char* key, const std::vector<std::string>& groups) {
    const AdminLoop& loop = config.loops[l];
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::optional<std::string> name = Utf8ToCp1252(groups[i]);
        const bool known =
            name && std::any_of(config.groups.begin(), config.groups.end(),
                                [&](const AdminGroup& g) { return g.name == *name; });
        if (known) continue;
        Refuse(config, problems, LoopKey(l) + "." + key + "." + std::to_string(i),
               ShownLoop(loop) + ": '" + key + "' nennt die Gruppe " + Shown(groups[i]) +
                   ", die es nicht gibt" + KnownGroups(config) + ".");
    }
}

// The union over all groups: a function counts as present if a single person has it, whichever
// group they stand in.
std::set<std::string> AllFunctions(const AdminConfig& config) {
    std::set<std::string> functions;
    for (const AdminGroup& group : config.groups) {
        for (const AdminPerson& person : group.persons) {
            functions.insert(person.functions.begin(), person.functions.end());
        }
    }
    return functions;
}

}  // namespace

// Takes `replies` by value and replaces just the rules and functions; the remaining fields, such
// as `enabled`, pass through. Both lists are emptied first, so a rule or function the operator
// deleted does not survive from older settings.
ReplySettings WithConfigReplies(const AdminConfig& config, ReplySettings replies) {
    replies.rules.clear();
    replies.personFunctions.clear();
    for (const AdminLoop& loop : config.loops) {
        if (!HasRule(loop.reAlarm)) continue;
        EscalationRule rule = loop.reAlarm;
        rule.loop = Cp1252ToUtf8(loop.name);
        replies.rules.push_back(std::move(rule));
    }
    for (const AdminGroup& group : config.groups) {
        for (const AdminPerson& person : group.persons) {
            // A person may stand in several groups with functions written at one place. Storing
            // the empty list too would let a later bare entry wipe out the functions found
            // earlier.
            if (!person.functions.empty()) {
                replies.personFunctions[person.personId] = person.functions;
            }
        }
    }
    return replies;
}

// Loops and persons that the settings do not mention keep what they have. Functions go to every
// entry with the person's id, so all places agree afterwards, as CheckReplyRules demands.
void ShowConfigReplies(AdminConfig& config, const ReplySettings& replies,
                       std::vector<std::string>& notes) {
    for (const EscalationRule& rule : replies.rules) {
        const std::optional<std::string> name = Utf8ToCp1252(rule.loop);
        const auto loop = std::find_if(config.loops.begin(), config.loops.end(),
                                       [&](const AdminLoop& l) { return name && l.name == *name; });
        if (loop == config.loops.end()) {
            notes.push_back("Die Nachalarmierung der Schleife " + Shown(rule.loop) +
                            " in den Einstellungen gehört zu keiner Schleife der Konfiguration; "
                            "pagora-admin write-config schreibt sie neu.");
            continue;
        }
        // Inside a loop the rule carries no name of its own; WithConfigReplies fills it in again
        // from the loop.
        loop->reAlarm = rule;
        loop->reAlarm.loop.clear();
    }
    for (AdminGroup& group : config.groups) {
        for (AdminPerson& person : group.persons) {
            const auto functions = replies.personFunctions.find(person.personId);
            if (functions != replies.personFunctions.end()) person.functions = functions->second;
        }
    }
}

void CheckReplyRules(const AdminConfig& config, ConfigProblems& problems) {
    // One person is one member wherever they stand: their functions count once.
    std::map<std::int32_t, const AdminPerson*> firstWithFunctions;
    for (std::size_t g = 0; g < config.groups.size(); ++g) {
        const AdminGroup& group = config.groups[g];
        for (std::size_t k = 0; k < group.persons.size(); ++k) {
            const AdminPerson& person = group.persons[k];
            if (person.functions.empty()) continue;
            // emplace keeps the first entry, so each later one is compared with it. If person 7
            // has one set in group 0 and another in group 2, the problem lands on the entry in
            // group 2. Entries without functions were skipped above and contradict nothing.
            const auto [first, inserted] = firstWithFunctions.emplace(person.personId, &person);
            if (inserted || first->second->functions == person.functions) continue;
            Refuse(config, problems,
                   "group." + std::to_string(g) + ".person." + std::to_string(k) + ".functions",
                   "Gruppe " + Shown(Cp1252ToUtf8(group.name)) + ", Person " +
                       std::to_string(k + 1) + ": die Person " + std::to_string(person.personId) +
                       " hat anderswo andere Funktionen; eine Person hat überall dieselben "
                       "(oder 'functions' nur an einer Stelle).");
        }
    }
    const std::set<std::string> functions = AllFunctions(config);
    for (std::size_t l = 0; l < config.loops.size(); ++l) {
        const AdminLoop& loop = config.loops[l];
        // Where the loop's escalation key already has a problem, its groups and functions are not
        // checked on top of it.
        if (problems.Covers(LoopKey(l) + ".escalation")) continue;
        CheckGroups(config, problems, l, "escalation_groups", loop.reAlarm.escalationGroups);
        CheckGroups(config, problems, l, "summary_groups", loop.reAlarm.summaryGroups);
        // The comparison is exact, including case: "arzt" does not satisfy a rule that asks for
        // "Arzt". The required number itself is not compared with how many persons have the
        // function.
        for (const auto& [function, minimum] : loop.reAlarm.minFunctions) {
            if (functions.count(function) > 0) continue;
            Refuse(config, problems, LoopKey(l) + ".min_functions." + function,
                   ShownLoop(loop) + ": 'min_functions' verlangt " + Shown(function) +
                       ", aber keine Person hat diese Funktion ('functions' einer Person, "
                       "genau so geschrieben).");
        }
    }
}

// The rules come from the loops in `config`; `replies` is consulted just for `enabled`. One loop
// can yield more than one sentence.
std::vector<std::string> ReplyWarnings(const AdminConfig& config, const ReplySettings& replies) {
    std::vector<std::string> warnings;
    for (std::size_t l = 0; l < config.loops.size(); ++l) {
        const EscalationRule& rule = config.loops[l].reAlarm;
        const std::string where = config.source.Prefix(LoopKey(l) + ".escalation_minutes");
        const std::string shown = ShownLoop(config.loops[l]);
        if (!HasRule(rule)) continue;
        // With zero minutes the rest of the rule has no effect, so this one sentence replaces the
        // warnings below.
        if (rule.escalationMinutes == 0) {
            warnings.push_back(config.source.Prefix(LoopKey(l)) + shown +
                               ": ohne 'escalation_minutes' gibt es weder Nachalarmierung noch "
                               "Zusammenfassung; die übrigen Schlüssel der Nachalarmierung "
                               "wirken nicht.");
            continue;
        }
        if (!replies.enabled) {
            warnings.push_back(where + shown +
                               ": die Nachalarmierung zählt Rückmeldungen, aber [system.replies] "
                               "enabled ist false: die Alarm-SMS sagt den Mitgliedern nicht, "
                               "wie sie antworten.");
        }
        // Something must be able to fall short before a re-alarm is due. Groups with
        // min_responders 0 and no min_functions give the first warning below; min_responders 3
        // without groups gives the second. The two exclude each other.
        const bool reAlarmDue = rule.minResponders > 0 || !rule.minFunctions.empty();
        if (!rule.escalationGroups.empty() && !reAlarmDue) {
            warnings.push_back(where + shown +
                               ": 'escalation_groups' ohne 'min_responders' oder "
                               "'min_functions' wird nie alarmiert.");
        }
        if (reAlarmDue && rule.escalationGroups.empty()) {
            warnings.push_back(where + shown +
                               ": 'min_responders'/'min_functions' ohne 'escalation_groups': "
                               "wer fehlt, wird nur gezählt, niemand nachalarmiert.");
        }
    }
    return warnings;
}

}  // namespace pagora
