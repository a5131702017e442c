#include "replies/IncidentTally.h"

#include <algorithm>
#include <set>

namespace pagora {

IncidentTally::IncidentTally(std::string incidentId) : mIncidentId(std::move(incidentId)) {}

std::optional<IncidentTally> IncidentTally::FromEvents(const std::vector<IncidentEvent>& events) {
    if (events.empty()) return std::nullopt;
    IncidentTally tally(events.front().IncidentId);
    for (const IncidentEvent& event : events) tally.Apply(event);
    return tally;
}

void IncidentTally::Apply(const IncidentEvent& event) {
    if (event.IncidentId != mIncidentId) return;
    switch (event.Kind) {
        case IncidentEventKind::Alarm:
            if (mLoopAlarms.emplace(event.Loop, event.Time).second) mLoops.push_back(event.Loop);
            if (mFirstAlarm == 0 || event.Time < mFirstAlarm) mFirstAlarm = event.Time;
            mLatestAlarm = std::max(mLatestAlarm, event.Time);
            break;
        case IncidentEventKind::Sent:
            mAlarmed[event.PersonId] = {event.Name, event.Functions};
            mSent.push_back({event.PersonId, event.Name, event.Number, event.Time});
            break;
        case IncidentEventKind::Reply:
            mCurrent[event.PersonId] = mReplies.size();
            mReplies.push_back(event);
            break;
        case IncidentEventKind::Escalation:
            mEscalations[event.Loop] = event.ReAlarm;
            break;
    }
}

std::optional<std::int64_t> IncidentTally::LoopAlarm(const std::string& loop) const {
    const auto found = mLoopAlarms.find(loop);
    if (found == mLoopAlarms.end()) return std::nullopt;
    return found->second;
}

const IncidentEvent* IncidentTally::CurrentReply(std::int32_t personId) const {
    const auto found = mCurrent.find(personId);
    return found == mCurrent.end() ? nullptr : &mReplies[found->second];
}

TallyCounts IncidentTally::Counts() const {
    TallyCounts counts;
    for (const auto& [personId, member] : mAlarmed) {
        for (const std::string& function : member.Functions) counts.ComingByFunction[function];
        if (mCurrent.count(personId) == 0) ++counts.Open;
    }
    for (const auto& [personId, index] : mCurrent) {
        switch (mReplies[index].Reply.Answer) {
            case ReplyAnswer::Coming: {
                ++counts.Coming;
                const auto member = mAlarmed.find(personId);
                if (member == mAlarmed.end()) break;
                const std::set<std::string> functions(member->second.Functions.begin(),
                                                      member->second.Functions.end());
                for (const std::string& function : functions) ++counts.ComingByFunction[function];
                break;
            }
            case ReplyAnswer::Later:
                ++counts.Later;
                break;
            case ReplyAnswer::Declined:
                ++counts.Declined;
                break;
            case ReplyAnswer::Unclear:
                ++counts.Unclear;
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
