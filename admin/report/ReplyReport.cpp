// The reply logs of the report: each incident's tally rebuilt from its events, as the monitor
// rebuilds it after a start.

#include <algorithm>
#include <filesystem>

#include "admin/report/WeekReport.h"
#include "replies/IncidentTally.h"
#include "replies/ReplyLogFile.h"

namespace pagora {

namespace {

// Collects the incidents of the report's period from a folder of reply logs. AddReplyLogs reads
// each log, has IncidentTally rebuild the state from its events, and lets FromTally copy the
// figures into a ReportIncident; the sorted list replaces report.incidents at the end. The period
// must already be set in the report, and FromTally needs at least one event, which its caller
// checks.
ReportIncident FromTally(const IncidentTally& tally, const ReplyLogContents& contents) {
    ReportIncident incident;
    incident.incidentId = tally.IncidentId();
    // A tally without an alarm time falls back to the time of the log's first event.
    incident.firstAlarm = static_cast<std::time_t>(
        tally.FirstAlarm() != 0 ? tally.FirstAlarm() : contents.events.front().time);
    incident.loops = tally.Loops();
    // Counts people, not messages: texts sent to persons 7, 7 and 9 make two alarmed.
    std::vector<std::int32_t> alarmed;
    for (const SentSms& sent : tally.Sent()) {
        if (std::find(alarmed.begin(), alarmed.end(), sent.personId) == alarmed.end()) {
            alarmed.push_back(sent.personId);
        }
    }
    incident.alarmed = static_cast<int>(alarmed.size());
    const TallyCounts counts = tally.Counts();
    incident.coming = counts.coming;
    incident.later = counts.later;
    incident.declined = counts.declined;
    incident.unclear = counts.unclear;
    incident.open = counts.open;
    incident.comingByFunction = counts.comingByFunction;
    incident.escalated = tally.Escalated();
    for (const IncidentEvent& reply : tally.Replies()) {
        // The last field marks a reply without a phone number, which the text report shows as
        // received over MQTT.
        incident.replies.push_back({static_cast<std::time_t>(reply.time), reply.personId,
                                    reply.name, std::string(ReplyAnswerName(reply.reply.answer)),
                                    reply.reply.minutes, reply.reply.text, reply.number.empty()});
    }
    incident.skippedLines = contents.skippedLines;
    return incident;
}

}  // namespace

void AddReplyLogs(const std::string& folder, WeekReport& report) {
    std::error_code error;
    // Leaves report.incidents unset, which the report treats differently from an empty list.
    if (!std::filesystem::is_directory(folder, error)) return;
    std::vector<ReportIncident> incidents;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".jsonl" || entry.is_symlink(error) ||
            !entry.is_regular_file(error)) {
            continue;
        }
        const std::optional<ReplyLogContents> contents = ReadReplyLogFile(entry.path().string());
        // A log that cannot be read or holds no events is passed over without failing the report.
        if (!contents || contents->events.empty()) continue;
        const std::optional<IncidentTally> tally = IncidentTally::FromEvents(contents->events);
        if (!tally) continue;
        ReportIncident incident = FromTally(*tally, *contents);
        // The start belongs to the period and the end does not, so adjoining periods never count
        // an incident twice.
        if (incident.firstAlarm < report.period.from ||
            incident.firstAlarm >= report.period.until) {
            continue;
        }
        incident.file = name;
        incidents.push_back(std::move(incident));
    }
    // Directory order is unspecified; the id settles equal times so that the output stays stable.
    std::sort(incidents.begin(), incidents.end(),
              [](const ReportIncident& a, const ReportIncident& b) {
                  return a.firstAlarm != b.firstAlarm ? a.firstAlarm < b.firstAlarm
                                                      : a.incidentId < b.incidentId;
              });
    report.incidents = std::move(incidents);
}

}  // namespace pagora
