/*
 * Maps an event kind to its reply log word, falling back to "alarm" for a value outside the enum;
 * the cases return static literals.
 */
#include "replies/IncidentEvent.h"

namespace pagora {

const char* IncidentEventName(IncidentEventKind kind) {
    switch (kind) {
        case IncidentEventKind::Alarm:
            return "alarm";
        case IncidentEventKind::Sent:
            return "sent";
        case IncidentEventKind::Reply:
            return "reply";
        case IncidentEventKind::Escalation:
            return "escalation";
    }
    return "alarm";
}

}  // namespace pagora
