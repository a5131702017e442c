#pragma once
// The monitor's book of incidents. Alarms of configured loops that follow each other within
// incident_seconds form one incident, named after its first alarm's id; each alarm that joins
// extends the window. The book tells whether a number already had the incident's SMS (a run
// skips it), counts each reply for the incident whose SMS the member had last, within
// window_minutes of it, and says when a loop's re-alarm and summary are due: once per
// incident and loop, at escalation_minutes after the incident's first alarm.
//
// Every change goes to the reply log first (one line per event, durable when the writer
// returns) and is then applied; Restore applies the lines of the logs again after a start,
// so that a monitor started during an incident keeps its tally and its re-alarm moment and
// never sends a re-alarm twice. Not thread-safe: one owner calls it, with the time as seconds
// since 1970 (UTC).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replies/IncidentEvent.h"
#include "replies/IncidentTally.h"
#include "replies/LocalDateTime.h"
#include "replies/ReplyLogWriter.h"
#include "settings/ReplySettings.h"

namespace pagora {

// A person of the alarm plan as the replies see them. Texts are UTF-8.
struct ReplyMember {
    std::int32_t personId = 0;
    std::string name;
    std::vector<std::string> numbers;
    std::vector<std::string> functions;  // free words, as written
};

// Whether two numbers reach one line (SameLine of modem/NumberMatching.h with the
// country code of the settings).
using LineMatch = std::function<bool(std::string_view, std::string_view)>;

enum class ReplyOutcome {
    Counted,     // for Event.IncidentId
    NotInPlan,   // a number or person the plan does not know: counted nowhere, never answered
    NoIncident,  // a member without an incident's SMS in the window: counted nowhere
};

struct CountedReply {
    ReplyOutcome outcome = ReplyOutcome::NotInPlan;
    // The reply as logged. One that is not counted has no incident; its person is the one it
    // names (the broker) or whose number it came from, 0 when there is none.
    IncidentEvent event;
};

// What is due at a loop's re-alarm moment. The groups are those of the loop's rule; members
// already alarmed in the incident are the sender's to leave out (HadSms).
struct DueMessages {
    std::string incidentId;
    std::string loop;
    bool reAlarm = false;     // too few coming, or a function short
    std::string reAlarmText;  // empty without a re-alarm
    std::vector<std::string> escalationGroups;
    std::string summaryText;
    std::vector<std::string> summaryGroups;
};

// Whether an alarm at `now` joins the incident whose latest alarm was at latestAlarm.
bool JoinsIncident(int incidentSeconds, std::int64_t latestAlarm, std::int64_t now);

class IncidentBook {
public:
    IncidentBook(ReplySettings settings, ReplyLogWriter& log, LineMatch sameLine,
                 LocalTimeOf localTime);

    // A reload: the new windows and rules hold for the incidents under way as well.
    void SetSettings(ReplySettings settings);
    void SetMembers(std::vector<ReplyMember> members);

    // An alarm of a configured loop: the id of the incident it belongs to, the open one or a
    // new one named alarmId. Incidents in which nothing can happen any more are let go here
    // (the tallies Find handed out before are then no longer valid).
    std::string Alarm(const std::string& alarmId, const std::string& loop, std::int64_t now);
    // The same alarm when its incident was decided before (IncidentOpening): it joins
    // incidentId, or begins it when the book has no such incident.
    void AlarmIn(const std::string& incidentId, const std::string& alarmId, const std::string& loop,
                 std::int64_t now);

    // Whether the number (in any form of its line) was given the incident's SMS.
    bool HadSms(const std::string& incidentId, std::string_view number) const;
    // The person's number was given the incident's SMS; an unknown incident is ignored.
    void MarkSent(const std::string& incidentId, std::int32_t personId, const std::string& number,
                  std::int64_t now);

    // A reply by SMS from a number, read with ReadMemberReply. It counts for the member whose
    // numbers (SetMembers) include it; two members of one number: the one who had the SMS last.
    // key: the received message's (kept in the reply event); empty when it has none.
    CountedReply SmsReply(const std::string& number, std::string_view text, std::int64_t now,
                          const std::string& key = {});
    // A reply without SMS (the broker's …/reply/set): it counts the same way, by the person.
    CountedReply BrokerReply(std::int32_t personId, ReplyAnswer answer, std::optional<int> minutes,
                             std::int64_t now);

    // The re-alarm moments that have come by `now`, each logged and handed out once.
    std::vector<DueMessages> TakeDue(std::int64_t now);
    // The earliest re-alarm moment still ahead (or passed and not yet taken).
    std::optional<std::int64_t> NextDue() const;

    // Applies events read back from the reply logs, in their order, without logging them again.
    void Restore(const std::vector<IncidentEvent>& events);

    const IncidentTally* Find(const std::string& incidentId) const;
    const std::vector<IncidentTally>& Incidents() const { return mIncidents; }

private:
    IncidentTally* FindMutable(const std::string& incidentId);
    IncidentTally& TallyOf(const std::string& incidentId);
    const ReplyMember* MemberById(std::int32_t personId) const;
    const EscalationRule* RuleOf(const std::string& loop) const;
    std::optional<std::int64_t> MomentOf(const IncidentTally& incident,
                                         const std::string& loop) const;
    bool Settled(const IncidentTally& incident, std::int64_t now) const;
    CountedReply Count(const std::function<bool(const SentSms&)>& fromMember, IncidentEvent reply,
                       bool inPlan, std::int64_t now);
    void Record(const IncidentEvent& event);

    ReplySettings mSettings;
    ReplyLogWriter& mLog;
    LineMatch mSameLine;
    LocalTimeOf mLocalTime;
    std::vector<ReplyMember> mMembers;
    std::vector<IncidentTally> mIncidents;  // in the order they began
};

}  // namespace pagora
