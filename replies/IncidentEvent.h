#pragma once
// One thing that happened in an incident, as the reply log keeps it line by line and as the
// incident book and the tally are rebuilt from it after a restart.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replies/MemberReply.h"

namespace pagora {

enum class IncidentEventKind {
    Alarm,       // a loop was alarmed (the first alarm's id is the incident's)
    Sent,        // a member's number was given this incident's SMS
    Reply,       // a member answered, by SMS or from the broker
    Escalation,  // the re-alarm moment of a loop: re-alarmed or not, the summary went out
};

struct IncidentEvent {
    IncidentEventKind Kind = IncidentEventKind::Alarm;
    std::string IncidentId;
    std::int64_t Time = 0;  // seconds since 1970, UTC

    std::string AlarmId;  // Alarm
    std::string Loop;     // Alarm, Escalation; UTF-8

    std::int32_t PersonId = 0;           // Sent, Reply
    std::string Name;                    // Sent, Reply; UTF-8
    std::string Number;                  // Sent, Reply; empty for a reply from the broker
    std::vector<std::string> Functions;  // Sent: the member's functions, as written

    MemberReply Reply;  // Reply

    bool ReAlarm = false;  // Escalation: the escalation groups were alarmed
};

// "alarm", "sent", "reply", "escalation": the event's name in the reply log.
const char* IncidentEventName(IncidentEventKind kind);

}  // namespace pagora
