/*
 * Builds the tally text from top to bottom, adding the function, head count and re-alarm lines
 * only when there is something to show in them.
 */
#include "monitor/window/IncidentView.h"

#include <map>
#include <vector>

namespace pagora {

namespace {

constexpr const char* kDot = " \xC2\xB7 ";  // " · "

std::string Joined(const std::vector<std::string>& parts, const char* between) {
    // The separator depends on the text so far, so an empty list gives an empty string.
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
    return text;
}

}  // namespace

std::string IncidentViewText(const IncidentStatus& incident) {
    const auto count = [](const char* word, int n) {
        return std::string(word) + " " + std::to_string(n);
    };
    std::string text =
        "Einsatz: " + Joined(incident.loops, ", ") + "\n" +
        Joined({count("komme", incident.coming), count("später", incident.later),
                count("nein", incident.declined)},
               kDot) +
        "\n" + Joined({count("offen", incident.open), count("unklar", incident.unclear)}, kDot);
    // Two passes fill one sorted map: first the functions with someone coming, then those with a
    // minimum. emplace keeps an existing entry, so the second pass only adds functions nobody is
    // coming for, with 0.
    std::map<std::string, int> shown;
    for (const auto& [function, coming] : incident.comingByFunction) {
        if (coming > 0) shown.emplace(function, coming);
    }
    for (const auto& [function, minimum] : incident.minFunctions) {
        const auto coming = incident.comingByFunction.find(function);
        shown.emplace(function, coming == incident.comingByFunction.end() ? 0 : coming->second);
    }
    std::vector<std::string> functions;
    for (const auto& [function, coming] : shown) {
        const auto minimum = incident.minFunctions.find(function);
        // With 2 coming and a minimum of 4 this gives "AGT 2 von 4"; without a minimum, or with
        // one of 0, the "von" part is dropped.
        functions.push_back(function + " " + std::to_string(coming) +
                            (minimum != incident.minFunctions.end() && minimum->second > 0
                                 ? " von " + std::to_string(minimum->second)
                                 : ""));
    }
    if (!functions.empty()) text += "\n" + Joined(functions, kDot);
    if (incident.minResponders > 0) {
        text += "\nKräfte " + std::to_string(incident.coming) + " von " +
                std::to_string(incident.minResponders);
    }
    if (incident.escalated) text += "\nNACHALARMIERUNG ausgelöst";
    return text;
}

}  // namespace pagora
