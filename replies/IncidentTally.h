#pragma once
// What one incident knows: its loops and alarms, who was given its SMS, every reply (the
// newest of a member counts, the older ones stay in the history) and which loops' re-alarm
// moments have passed. Built only from incident events, so the book in the monitor and a
// reader of the reply log come to the same tally.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "replies/IncidentEvent.h"

namespace pagora {

struct TallyCounts {
    int coming = 0;
    int later = 0;
    int declined = 0;
    int unclear = 0;
    int open = 0;  // alarmed, no reply yet
    // The coming ones per function, every function of an alarmed member named (0 when none of
    // them comes); a member counts once per function word.
    std::map<std::string, int> comingByFunction;

    friend bool operator==(const TallyCounts&, const TallyCounts&) = default;
};

struct SentSms {
    std::int32_t personId = 0;
    std::string name;
    std::string number;
    std::int64_t time = 0;
};

class IncidentTally {
public:
    explicit IncidentTally(std::string incidentId);

    // The tally of a reply log: the incident of its first event, every event of it applied.
    static std::optional<IncidentTally> FromEvents(const std::vector<IncidentEvent>& events);

    // Events of another incident are left aside.
    void Apply(const IncidentEvent& event);

    const std::string& IncidentId() const { return mIncidentId; }
    // In the order they were alarmed, each once.
    const std::vector<std::string>& Loops() const { return mLoops; }
    // The first and the latest alarm; 0 before the first.
    std::int64_t FirstAlarm() const { return mFirstAlarm; }
    std::int64_t LatestAlarm() const { return mLatestAlarm; }
    // The first alarm of a loop in this incident.
    std::optional<std::int64_t> LoopAlarm(const std::string& loop) const;

    const std::vector<SentSms>& Sent() const { return mSent; }
    // Every reply in the order it came, the replaced ones too.
    const std::vector<IncidentEvent>& Replies() const { return mReplies; }
    // The reply of a member that counts now.
    const IncidentEvent* CurrentReply(std::int32_t personId) const;

    TallyCounts Counts() const;

    // Whether the re-alarm moment of the loop has passed (its escalation event is in).
    bool EscalationDone(const std::string& loop) const;
    // Whether any loop's escalation groups were alarmed.
    bool Escalated() const;

private:
    struct Member {
        std::string name;
        std::vector<std::string> functions;
    };

    std::string mIncidentId;
    std::vector<std::string> mLoops;
    std::map<std::string, std::int64_t> mLoopAlarms;
    std::int64_t mFirstAlarm = 0;
    std::int64_t mLatestAlarm = 0;
    std::map<std::int32_t, Member> mAlarmed;
    std::vector<SentSms> mSent;
    std::vector<IncidentEvent> mReplies;
    std::map<std::int32_t, std::size_t> mCurrent;  // person -> index into mReplies
    std::map<std::string, bool> mEscalations;      // loop -> re-alarmed
};

}  // namespace pagora
