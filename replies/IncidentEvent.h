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
    IncidentEventKind kind = IncidentEventKind::Alarm;
    std::string incidentId;
    std::int64_t time = 0;  // seconds since 1970, UTC

    std::string alarmId;  // Alarm
    std::string loop;     // Alarm, Escalation; UTF-8

    std::int32_t personId = 0;           // Sent, Reply
    std::string name;                    // Sent, Reply; UTF-8
    std::string number;                  // Sent, Reply; empty for a reply from the broker
    std::vector<std::string> functions;  // Sent: the member's functions, as written

    MemberReply reply;  // Reply
    // Reply by SMS: the received message's key, so that a message handed on again after a
    // restart is not counted twice; empty from the broker.
    std::string key;

    bool reAlarm = false;  // Escalation: the escalation groups were alarmed
};

// "alarm", "sent", "reply", "escalation": the event's name in the reply log.
const char* IncidentEventName(IncidentEventKind kind);

}  // namespace pagora
