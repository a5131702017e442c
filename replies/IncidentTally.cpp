/*
 * Folds a stream of incident events into the state of one incident and derives the counts from it
 * on demand. Apply is the sole writer of that state after construction, so replaying the same
 * events in the same order yields the same tally. Replies are kept as a history, with an index per
 * person pointing at the newest; Counts joins that index with the members who were sent an SMS.
 */
#include "replies/IncidentTally.h"

#include <algorithm>
#include <set>

namespace pagora {

IncidentTally::IncidentTally(std::string incidentId) : mIncidentId(std::move(incidentId)) {}

std::optional<IncidentTally> IncidentTally::FromEvents(const std::vector<IncidentEvent>& events) {
    // The incident id comes from the first event, so an empty list has no tally to name.
    if (events.empty()) return std::nullopt;
    IncidentTally tally(events.front().incidentId);
    for (const IncidentEvent& event : events) tally.Apply(event);
    return tally;
}

void IncidentTally::Apply(const IncidentEvent& event) {
    if (event.incidentId != mIncidentId) return;
    switch (event.kind) {
        case IncidentEventKind::Alarm:
            // emplace leaves an existing entry alone, so a repeated alarm of a loop neither moves
            // its time nor lists it twice.
            if (mLoopAlarms.emplace(event.loop, event.time).second) mLoops.push_back(event.loop);
            // Zero stands for no alarm yet; alarms at 500 and then 480 give first 480 and latest
            // 500.
            if (mFirstAlarm == 0 || event.time < mFirstAlarm) mFirstAlarm = event.time;
            mLatestAlarm = std::max(mLatestAlarm, event.time);
            break;
        case IncidentEventKind::Sent:
            mAlarmed[event.personId] = {event.name, event.functions};
            mSent.push_back({event.personId, event.name, event.number, event.time});
            break;
        case IncidentEventKind::Reply:
            // Taken before the push, the size is the index the new reply is about to get; after
            // the push it would be one too far.
            mCurrent[event.personId] = mReplies.size();
            mReplies.push_back(event);
            break;
        case IncidentEventKind::Escalation:
            mEscalations[event.loop] = event.reAlarm;
            break;
    }
}

std::optional<std::int64_t> IncidentTally::LoopAlarm(const std::string& loop) const {
    const auto found = mLoopAlarms.find(loop);
    if (found == mLoopAlarms.end()) return std::nullopt;
    return found->second;
}

// The pointer leads into mReplies, so applying a further reply may invalidate it.
const IncidentEvent* IncidentTally::CurrentReply(std::int32_t personId) const {
    const auto found = mCurrent.find(personId);
    return found == mCurrent.end() ? nullptr : &mReplies[found->second];
}

TallyCounts IncidentTally::Counts() const {
    TallyCounts counts;
    for (const auto& [personId, member] : mAlarmed) {
        // The bare subscript creates the entry at 0, so a function nobody comes for still shows
        // up.
        for (const std::string& function : member.functions) counts.comingByFunction[function];
        if (mCurrent.count(personId) == 0) ++counts.open;
    }
    for (const auto& [personId, index] : mCurrent) {
        switch (mReplies[index].reply.answer) {
            case ReplyAnswer::Coming: {
                ++counts.coming;
                const auto member = mAlarmed.find(personId);
                // Someone who replied without a Sent event counts as coming, but has no functions
                // to add to.
                if (member == mAlarmed.end()) break;
                // The set drops repeated words: "AGT", "AGT", "MA" adds one to AGT and one to MA.
                const std::set<std::string> functions(member->second.functions.begin(),
                                                      member->second.functions.end());
                for (const std::string& function : functions) ++counts.comingByFunction[function];
                break;
            }
            case ReplyAnswer::Later:
                ++counts.later;
                break;
            case ReplyAnswer::Declined:
                ++counts.declined;
                break;
            case ReplyAnswer::Unclear:
                ++counts.unclear;
                break;
        }
    }
    return counts;
}

bool IncidentTally::EscalationDone(const std::string& loop) const {
    return mEscalations.count(loop) != 0;
}

bool IncidentTally::Escalated() const {
    return std::any_of(mEscalations.begin(), mEscalations.end(),
                       [](const auto& escalation) { return escalation.second; });
}

}  // namespace pagora
