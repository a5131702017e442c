#pragma once
// The reply log: one file per incident, one JSON object per line, appended and synced line by
// line, so that a monitor started again during an incident keeps its tally and its re-alarm
// timer, and `pagora-admin report` can read what members answered. Every line has "event",
// "incident_id" and "time" (seconds since 1970, UTC); the rest by event:
//   {"event":"alarm","incident_id":"…","time":…,"alarm_id":"…","loop":"Nord"}
//   {"event":"sent","incident_id":"…","time":…,"person_id":12,"name":"…","number":"0170…",
//    "functions":["AGT","MA"]}
//   {"event":"reply","incident_id":"…","time":…,"person_id":12,"name":"…","number":"…",
//    "answer":"coming","minutes":10,"text":"Ja, in 10","key":"…"}  (minutes null without a
//                                               time; number "" and no key from the broker)
//   {"event":"escalation","incident_id":"…","time":…,"loop":"Nord","realarm":true}
// Texts are UTF-8 (a byte that is none becomes U+FFFD). A line that does not read as one of
// these (the half line a power cut leaves, a line of a later version) is skipped and counted.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replies/IncidentEvent.h"

namespace pagora {

// The event as one line, without the line end.
std::string ReplyLogLine(const IncidentEvent& event);

// The event of one line (a trailing "\r" aside); nothing when the line is not a whole event.
std::optional<IncidentEvent> ParseReplyLogLine(std::string_view line);

struct ReplyLogContents {
    std::vector<IncidentEvent> events;  // in the order of the lines
    std::size_t skippedLines = 0;       // lines that held something but no event
};

// Every event of a reply log's text; empty lines are no events and no faults.
ReplyLogContents ReadReplyLog(std::string_view text);

}  // namespace pagora
