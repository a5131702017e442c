#pragma once
// What the operator sets for incidents, replies and the re-alarm ([system] incident_seconds,
// [system.replies], the members' functions and one re-alarm rule per loop).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pagora {

inline constexpr int kDefaultIncidentSeconds = 90;
inline constexpr int kDefaultReplyWindowMinutes = 30;

// The re-alarm of one loop. At escalationMinutes after the incident's first alarm the
// escalation groups are alarmed when fewer than minResponders are coming or a function has
// fewer coming than its minimum; the summary groups get the tally at that moment either way.
// escalationMinutes 0: no re-alarm and no summary for this loop.
struct EscalationRule {
    std::string loop;  // UTF-8, as the loop is named in the alarm
    int escalationMinutes = 0;
    int minResponders = 0;
    std::map<std::string, int> minFunctions;  // { AGT = 4, MA = 1 }
    std::vector<std::string> escalationGroups;
    std::vector<std::string> summaryGroups;
    friend bool operator==(const EscalationRule&, const EscalationRule&) = default;
};

inline constexpr std::string_view kDefaultCountryCode = "49";

struct ReplySettings {
    // The alarm SMS says how to answer (one added line); off: the text stays as it was.
    bool enabled = false;
    // Numbers without it are national: 0171… and +49171… reach one line.
    std::string countryCode{kDefaultCountryCode};
    // Alarms that follow each other within this many seconds form one incident; each alarm
    // that joins extends the window. 0: every alarm is an incident of its own.
    int incidentSeconds = kDefaultIncidentSeconds;
    // A reply counts for the incident whose SMS the member had last, this long after it.
    int windowMinutes = kDefaultReplyWindowMinutes;
    std::vector<EscalationRule> rules;
    // The functions of the plan's persons by person id (free words, as written: AGT, MA, GF).
    std::map<std::int32_t, std::vector<std::string>> personFunctions;
    friend bool operator==(const ReplySettings&, const ReplySettings&) = default;
};

}  // namespace pagora
