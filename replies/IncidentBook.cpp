#include "replies/IncidentBook.h"

#include <algorithm>

#include "replies/ReplyLog.h"
#include "replies/ReplyTexts.h"

namespace pagora {

IncidentBook::IncidentBook(ReplySettings settings, ReplyLogWriter& log, LineMatch sameLine,
                           LocalTimeOf localTime)
    : mSettings(std::move(settings)),
      mLog(log),
      mSameLine(std::move(sameLine)),
      mLocalTime(std::move(localTime)) {}

void IncidentBook::SetSettings(ReplySettings settings) { mSettings = std::move(settings); }

void IncidentBook::SetMembers(std::vector<ReplyMember> members) { mMembers = std::move(members); }

std::string IncidentBook::Alarm(const std::string& alarmId, const std::string& loop,
                                std::int64_t now) {
    std::erase_if(mIncidents,
                  [&](const IncidentTally& incident) { return Settled(incident, now); });
    const auto open = std::max_element(mIncidents.begin(), mIncidents.end(),
                                       [](const IncidentTally& a, const IncidentTally& b) {
                                           return a.LatestAlarm() < b.LatestAlarm();
                                       });
    const bool joins = mSettings.IncidentSeconds > 0 && open != mIncidents.end() &&
                       now - open->LatestAlarm() <= mSettings.IncidentSeconds;
    IncidentEvent event;
    event.Kind = IncidentEventKind::Alarm;
    event.IncidentId = joins ? open->IncidentId() : alarmId;
    event.Time = now;
    event.AlarmId = alarmId;
    event.Loop = loop;
    Record(event);
    return event.IncidentId;
}

bool IncidentBook::HadSms(const std::string& incidentId, std::string_view number) const {
    const IncidentTally* incident = Find(incidentId);
    if (incident == nullptr) return false;
    return std::any_of(incident->Sent().begin(), incident->Sent().end(),
                       [&](const SentSms& sms) { return mSameLine(sms.Number, number); });
}

void IncidentBook::MarkSent(const std::string& incidentId, std::int32_t personId,
                            const std::string& number, std::int64_t now) {
    if (Find(incidentId) == nullptr) return;
    IncidentEvent event;
    event.Kind = IncidentEventKind::Sent;
    event.IncidentId = incidentId;
    event.Time = now;
    event.PersonId = personId;
    event.Number = number;
    if (const ReplyMember* member = MemberById(personId)) {
        event.Name = member->Name;
        event.Functions = member->Functions;
    }
    Record(event);
}

CountedReply IncidentBook::SmsReply(const std::string& number, std::string_view text,
                                    std::int64_t now) {
    IncidentEvent reply;
    reply.Number = number;
    reply.Reply = ReadMemberReply(text);
    // The members the number belongs to: one may answer from another of their numbers than the
    // one the SMS went to; a number the plan no longer holds counts nowhere.
    std::vector<std::int32_t> persons;
    for (const ReplyMember& member : mMembers) {
        if (std::any_of(member.Numbers.begin(), member.Numbers.end(),
                        [&](const std::string& own) { return mSameLine(own, number); })) {
            persons.push_back(member.PersonId);
        }
    }
    if (!persons.empty()) {
        reply.PersonId = persons.front();
        reply.Name = MemberById(persons.front())->Name;
    }
    const auto fromMember = [&](const SentSms& sms) {
        return std::find(persons.begin(), persons.end(), sms.PersonId) != persons.end();
    };
    return Count(fromMember, std::move(reply), !persons.empty(), now);
}

CountedReply IncidentBook::BrokerReply(std::int32_t personId, ReplyAnswer answer,
                                       std::optional<int> minutes, std::int64_t now) {
    IncidentEvent reply;
    reply.PersonId = personId;
    reply.Reply.Answer = answer;
    reply.Reply.Minutes = minutes;
    if (const ReplyMember* member = MemberById(personId)) reply.Name = member->Name;
    return Count([&](const SentSms& sms) { return sms.PersonId == personId; }, std::move(reply),
                 MemberById(personId) != nullptr, now);
}

CountedReply IncidentBook::Count(const std::function<bool(const SentSms&)>& fromMember,
                                 IncidentEvent reply, bool inPlan, std::int64_t now) {
    reply.Kind = IncidentEventKind::Reply;
    reply.Time = now;
    if (!inPlan) return {ReplyOutcome::NotInPlan, std::move(reply)};
    const IncidentTally* counted = nullptr;
    const SentSms* last = nullptr;
    for (const IncidentTally& incident : mIncidents) {
        for (const SentSms& sms : incident.Sent()) {
            const bool inWindow =
                sms.Time <= now && now - sms.Time <= std::int64_t{mSettings.WindowMinutes} * 60;
            if (inWindow && (last == nullptr || sms.Time >= last->Time) && fromMember(sms)) {
                last = &sms;
                counted = &incident;
            }
        }
    }
    if (last == nullptr) return {ReplyOutcome::NoIncident, std::move(reply)};
    reply.IncidentId = counted->IncidentId();
    reply.PersonId = last->PersonId;
    const ReplyMember* member = MemberById(last->PersonId);
    reply.Name = member != nullptr ? member->Name : last->Name;
    Record(reply);
    return {ReplyOutcome::Counted, std::move(reply)};
}

std::vector<DueMessages> IncidentBook::TakeDue(std::int64_t now) {
    std::vector<DueMessages> due;
    // Recording an escalation changes its tally, never the list of incidents or of loops.
    for (const IncidentTally& incident : mIncidents) {
        for (const std::string& loop : incident.Loops()) {
            const std::optional<std::int64_t> moment = MomentOf(incident, loop);
            if (!moment || now < *moment) continue;
            const EscalationRule& rule = *RuleOf(loop);
            const TallyCounts counts = incident.Counts();
            std::vector<FunctionShortfall> shortfalls;
            for (const auto& [function, minimum] : rule.MinFunctions) {
                const auto coming = counts.ComingByFunction.find(function);
                const int n = coming == counts.ComingByFunction.end() ? 0 : coming->second;
                if (n < minimum) shortfalls.push_back({function, n, minimum});
            }
            DueMessages messages;
            messages.IncidentId = incident.IncidentId();
            messages.Loop = loop;
            messages.ReAlarm = counts.Coming < rule.MinResponders || !shortfalls.empty();
            if (messages.ReAlarm) {
                messages.ReAlarmText =
                    BuildReAlarmText(loop, mLocalTime(incident.LoopAlarm(loop).value_or(*moment)),
                                     counts.Coming, rule.MinResponders, shortfalls);
            }
            messages.EscalationGroups = rule.EscalationGroups;
            messages.SummaryText = BuildSummaryText(loop, counts, rule.MinFunctions);
            messages.SummaryGroups = rule.SummaryGroups;

            IncidentEvent event;
            event.Kind = IncidentEventKind::Escalation;
            event.IncidentId = incident.IncidentId();
            event.Time = now;
            event.Loop = loop;
            event.ReAlarm = messages.ReAlarm;
            Record(event);
            due.push_back(std::move(messages));
        }
    }
    return due;
}

std::optional<std::int64_t> IncidentBook::NextDue() const {
    std::optional<std::int64_t> next;
    for (const IncidentTally& incident : mIncidents) {
        for (const std::string& loop : incident.Loops()) {
            const std::optional<std::int64_t> moment = MomentOf(incident, loop);
            if (moment && (!next || *moment < *next)) next = moment;
        }
    }
    return next;
}

void IncidentBook::Restore(const std::vector<IncidentEvent>& events) {
    for (const IncidentEvent& event : events) TallyOf(event.IncidentId).Apply(event);
}

const IncidentTally* IncidentBook::Find(const std::string& incidentId) const {
    const auto found = std::find_if(
        mIncidents.begin(), mIncidents.end(),
        [&](const IncidentTally& incident) { return incident.IncidentId() == incidentId; });
    return found == mIncidents.end() ? nullptr : &*found;
}

IncidentTally* IncidentBook::FindMutable(const std::string& incidentId) {
    const auto found = std::find_if(
        mIncidents.begin(), mIncidents.end(),
        [&](const IncidentTally& incident) { return incident.IncidentId() == incidentId; });
    return found == mIncidents.end() ? nullptr : &*found;
}

IncidentTally& IncidentBook::TallyOf(const std::string& incidentId) {
    if (IncidentTally* incident = FindMutable(incidentId)) return *incident;
    return mIncidents.emplace_back(incidentId);
}

const ReplyMember* IncidentBook::MemberById(std::int32_t personId) const {
    const auto found = std::find_if(mMembers.begin(), mMembers.end(),
                                    [&](const ReplyMember& m) { return m.PersonId == personId; });
    return found == mMembers.end() ? nullptr : &*found;
}

const EscalationRule* IncidentBook::RuleOf(const std::string& loop) const {
    const auto found = std::find_if(mSettings.Rules.begin(), mSettings.Rules.end(),
                                    [&](const EscalationRule& rule) { return rule.Loop == loop; });
    return found == mSettings.Rules.end() ? nullptr : &*found;
}

// The loop's re-alarm moment while it is still to come: nothing for a loop without a rule and
// for one whose escalation is in.
std::optional<std::int64_t> IncidentBook::MomentOf(const IncidentTally& incident,
                                                   const std::string& loop) const {
    const EscalationRule* rule = RuleOf(loop);
    if (rule == nullptr || rule->EscalationMinutes <= 0 || incident.EscalationDone(loop)) {
        return std::nullopt;
    }
    return incident.FirstAlarm() + std::int64_t{rule->EscalationMinutes} * 60;
}

// Nothing can change any more: no re-alarm ahead, no alarm it could join, no SMS a reply could
// still count for.
bool IncidentBook::Settled(const IncidentTally& incident, std::int64_t now) const {
    const bool pending =
        std::any_of(incident.Loops().begin(), incident.Loops().end(),
                    [&](const std::string& loop) { return MomentOf(incident, loop).has_value(); });
    std::int64_t latest = incident.LatestAlarm();
    for (const SentSms& sms : incident.Sent()) latest = std::max(latest, sms.Time);
    const std::int64_t quiet = std::max<std::int64_t>(std::int64_t{mSettings.WindowMinutes} * 60,
                                                      mSettings.IncidentSeconds);
    return !pending && now - latest > quiet;
}

void IncidentBook::Record(const IncidentEvent& event) {
    mLog.Append(event.IncidentId, ReplyLogLine(event));
    TallyOf(event.IncidentId).Apply(event);
}

}  // namespace pagora
