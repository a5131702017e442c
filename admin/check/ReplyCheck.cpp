// The replies of pagora-admin check: whether members are told how to answer, who has which
// function, and what each loop's re-alarm does, in words, with what does not work as its keys
// suggest.

#include <map>

#include "admin/check/Checklist.h"
#include "admin/config/ConfigFiles.h"
#include "admin/config/ReplyConfig.h"

namespace pagora {

namespace {

// The separator goes in only once text has content, so "a" and "b" with ", " give "a, b", and an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& parts, const char* between) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
    return text;
}

// Builds the sentence from up to three pieces. With 5 minutes, minResponders 3, a minimum of 2 for
// function F, escalation group B and summary group C it reads "nach 5 min, wenn weniger als 3
// kommen oder F unter 2: alarmiert B; Rückmeldungen an C". The loop is not named here; the caller
// puts it in the point.
std::string RuleText(const EscalationRule& rule) {
    std::vector<std::string> shortOf;
    // A minimum of 0 sets no condition on the head count, so it gets no words.
    if (rule.minResponders > 0) {
        shortOf.push_back("weniger als " + std::to_string(rule.minResponders) + " kommen");
    }
    for (const auto& [function, minimum] : rule.minFunctions) {
        shortOf.push_back(function + " unter " + std::to_string(minimum));
    }
    std::string text = "nach " + std::to_string(rule.escalationMinutes) + " min";
    // The re-alarm is told only when there is both a condition and a group to call; with one of
    // them absent the text goes from the minutes straight to the summary groups.
    if (!shortOf.empty() && !rule.escalationGroups.empty()) {
        text += ", wenn " + Joined(shortOf, " oder ") + ": alarmiert " +
                Joined(rule.escalationGroups, ", ");
    }
    if (!rule.summaryGroups.empty()) {
        text += "; Rückmeldungen an " + Joined(rule.summaryGroups, ", ");
    }
    return text;
}

}  // namespace

// Works in two halves: first the settings as loaded, each as an Ok point, then warnings that need
// the loops from the configuration files. Settings are therefore listed even when those files
// cannot be read.
void CheckReplies(const CheckOptions& options, Checklist& list) {
    const ReplySettings& replies = options.replies;
    // Switched-off replies stay silent only if no rules or functions are left in the settings;
    // otherwise these are still listed below.
    if (!replies.enabled && replies.rules.empty() && replies.personFunctions.empty()) return;
    const std::string window = std::to_string(replies.windowMinutes) + " min";
    const std::string incident = replies.incidentSeconds == 0
                                     ? "jeder Alarm ist ein Einsatz für sich"
                                     : "Alarme innerhalb von " +
                                           std::to_string(replies.incidentSeconds) +
                                           " s sind ein Einsatz";
    if (replies.enabled) {
        list.Ok("Rückmeldungen", "an: die Alarm-SMS sagt, wie man antwortet; eine Antwort zählt " +
                                     window + " nach der SMS; " + incident + "; Landesvorwahl " +
                                     replies.countryCode);
    } else {
        list.Ok("Rückmeldungen",
                "aus ([system.replies] enabled = false): die Alarm-SMS sagt nicht, wie man "
                "antwortet; " +
                    incident);
    }
    if (!replies.personFunctions.empty()) {
        // Turns the map from person to functions round into a head count per function. Someone
        // with functions A and B counts under both, so with a second person holding A the line
        // says 2 persons, "A 2, B 1". The std::map keeps the functions sorted by name.
        std::map<std::string, int> persons;
        for (const auto& [personId, functions] : replies.personFunctions) {
            for (const std::string& function : functions) ++persons[function];
        }
        std::vector<std::string> counts;
        for (const auto& [function, count] : persons) {
            counts.push_back(function + " " + std::to_string(count));
        }
        list.Ok("Funktionen", std::to_string(replies.personFunctions.size()) +
                                  " Person(en) mit Funktionen (" + Joined(counts, ", ") + ")");
    }
    for (const EscalationRule& rule : replies.rules) {
        list.Ok("Nachalarmierung " + rule.loop, RuleText(rule));
    }
    // The loops as the installation has them, to judge the rules where the operator wrote them.
    AdminConfig config;
    // ReadConfigFiles wants a place for its notes; they are not shown by this point.
    std::vector<std::string> notes;
    try {
        config = ReadConfigFiles(options.directory, notes);
    } catch (const AdminError&) {
        return;  // the files' own points say what is wrong with them
    }
    std::vector<std::string> orphans;
    ShowConfigReplies(config, replies, orphans);
    for (const std::string& orphan : orphans) list.Warning("Nachalarmierung", orphan);
    for (const std::string& warning : ReplyWarnings(config, replies)) {
        list.Warning("Nachalarmierung", warning);
    }
}

}  // namespace pagora
