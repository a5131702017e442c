/*
 * Groups alarms into incidents and keeps a tally for each, from which it matches replies and works
 * out when a loop's messages are due. Alarms, sent SMS, counted replies and escalations each
 * become an IncidentEvent that passes through Record, which logs it and applies it to its tally;
 * Restore applies events without the log. A reply can count only after MarkSent has entered an SMS
 * to that person. Re-alarm moments are not stored but worked out from the tallies and the current
 * settings whenever they are needed.
 */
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

// Nothing worked out from the old settings is kept, so moments shift at once: with a first alarm
// at 1000, going from 10 to 5 escalation minutes moves the moment from 1600 to 1300.
void IncidentBook::SetSettings(ReplySettings settings) { mSettings = std::move(settings); }

void IncidentBook::SetMembers(std::vector<ReplyMember> members) { mMembers = std::move(members); }

std::string IncidentBook::Alarm(const std::string& alarmId, const std::string& loop,
                                std::int64_t now) {
    // This cannot remove an incident the alarm could still join, because Settled waits for longer
    // than incidentSeconds after the latest alarm.
    std::erase_if(mIncidents,
                  [&](const IncidentTally& incident) { return Settled(incident, now); });
    // Chosen by latest alarm and not by place in the list, since an incident that began earlier
    // may have been extended more recently.
    const auto open = std::max_element(mIncidents.begin(), mIncidents.end(),
                                       [](const IncidentTally& a, const IncidentTally& b) {
                                           return a.LatestAlarm() < b.LatestAlarm();
                                       });
    const bool joins = open != mIncidents.end() &&
                       JoinsIncident(mSettings.incidentSeconds, open->LatestAlarm(), now);
    // Held as a copy: AlarmIn may erase or append incidents, which would leave a reference into
    // mIncidents dangling.
    const std::string incidentId = joins ? open->IncidentId() : alarmId;
    AlarmIn(incidentId, alarmId, loop, now);
    return incidentId;
}

void IncidentBook::AlarmIn(const std::string& incidentId, const std::string& alarmId,
                           const std::string& loop, std::int64_t now) {
    // The incident named by the caller is spared even when settled; otherwise the alarm would
    // begin a new tally under the same id and lose the earlier one.
    std::erase_if(mIncidents, [&](const IncidentTally& incident) {
        return incident.IncidentId() != incidentId && Settled(incident, now);
    });
    IncidentEvent event;
    event.kind = IncidentEventKind::Alarm;
    event.incidentId = incidentId;
    event.time = now;
    event.alarmId = alarmId;
    event.loop = loop;
    Record(event);
}

// The limit is inclusive: with 300 seconds and a latest alarm at 1000, an alarm at 1300 joins and
// one at 1301 does not. A value of zero or below makes each alarm its own incident.
bool JoinsIncident(int incidentSeconds, std::int64_t latestAlarm, std::int64_t now) {
    return incidentSeconds > 0 && now - latestAlarm <= incidentSeconds;
}

// Numbers are compared with mSameLine, not as text, so another spelling of the same number is
// found as well. An unknown incident counts as no SMS.
bool IncidentBook::HadSms(const std::string& incidentId, std::string_view number) const {
    const IncidentTally* incident = Find(incidentId);
    if (incident == nullptr) return false;
    return std::any_of(incident->Sent().begin(), incident->Sent().end(),
                       [&](const SentSms& sms) { return mSameLine(sms.number, number); });
}

void IncidentBook::MarkSent(const std::string& incidentId, std::int32_t personId,
                            const std::string& number, std::int64_t now) {
    // Needed before Record, which would otherwise create an incident for the unknown id through
    // TallyOf.
    if (Find(incidentId) == nullptr) return;
    IncidentEvent event;
    event.kind = IncidentEventKind::Sent;
    event.incidentId = incidentId;
    event.time = now;
    event.personId = personId;
    event.number = number;
    // Name and functions are copied into the event as they are now, so they do not depend on the
    // person staying in the member list.
    if (const ReplyMember* member = MemberById(personId)) {
        event.name = member->name;
        event.functions = member->functions;
    }
    Record(event);
}

CountedReply IncidentBook::SmsReply(const std::string& number, std::string_view text,
                                    std::int64_t now, const std::string& key) {
    IncidentEvent reply;
    reply.number = number;
    reply.key = key;
    reply.reply = ReadMemberReply(text);
    // The members the number belongs to: one may answer from another of their numbers than the
    // one the SMS went to; a number the plan no longer holds counts nowhere.
    std::vector<std::int32_t> persons;
    for (const ReplyMember& member : mMembers) {
        if (std::any_of(member.numbers.begin(), member.numbers.end(),
                        [&](const std::string& own) { return mSameLine(own, number); })) {
            persons.push_back(member.personId);
        }
    }
    // A provisional choice that stands if the reply is not counted; Count replaces it with the
    // person whose SMS was the last. The lookup cannot fail, as the id was just taken from
    // mMembers.
    if (!persons.empty()) {
        reply.personId = persons.front();
        reply.name = MemberById(persons.front())->name;
    }
    const auto fromMember = [&](const SentSms& sms) {
        return std::find(persons.begin(), persons.end(), sms.personId) != persons.end();
    };
    return Count(fromMember, std::move(reply), !persons.empty(), now);
}

// Matches by person alone, so no number is involved; the window and the choice of incident are
// those of Count, as for an SMS.
CountedReply IncidentBook::BrokerReply(std::int32_t personId, ReplyAnswer answer,
                                       std::optional<int> minutes, std::int64_t now) {
    IncidentEvent reply;
    reply.personId = personId;
    reply.reply.answer = answer;
    reply.reply.minutes = minutes;
    if (const ReplyMember* member = MemberById(personId)) reply.name = member->name;
    return Count([&](const SentSms& sms) { return sms.personId == personId; }, std::move(reply),
                 MemberById(personId) != nullptr, now);
}

// Searches the SMS of all incidents for the latest one that fromMember accepts within the window,
// and books the reply on that incident. Replies that are not counted return before Record and so
// leave neither a log line nor a change.
CountedReply IncidentBook::Count(const std::function<bool(const SentSms&)>& fromMember,
                                 IncidentEvent reply, bool inPlan, std::int64_t now) {
    reply.kind = IncidentEventKind::Reply;
    reply.time = now;
    if (!inPlan) return {ReplyOutcome::NotInPlan, std::move(reply)};
    const IncidentTally* counted = nullptr;
    const SentSms* last = nullptr;
    for (const IncidentTally& incident : mIncidents) {
        for (const SentSms& sms : incident.Sent()) {
            // Inclusive, and SMS later than now are left out: with 60 minutes, an SMS sent at 1000
            // takes replies up to 4600.
            const bool inWindow =
                sms.time <= now && now - sms.time <= std::int64_t{mSettings.windowMinutes} * 60;
            // With equal times the later entry wins, so the incident that began last is preferred.
            if (inWindow && (last == nullptr || sms.time >= last->time) && fromMember(sms)) {
                last = &sms;
                counted = &incident;
            }
        }
    }
    if (last == nullptr) return {ReplyOutcome::NoIncident, std::move(reply)};
    reply.incidentId = counted->IncidentId();
    // This decides between members sharing a number: if person 4 had the SMS at 1000 and person 7
    // at 1200, the reply is 7's.
    reply.personId = last->personId;
    const ReplyMember* member = MemberById(last->personId);
    // The name kept with the SMS steps in when the person has left the member list since.
    reply.name = member != nullptr ? member->name : last->name;
    Record(reply);
    return {ReplyOutcome::Counted, std::move(reply)};
}

// Goes through each loop of each incident and hands out those whose moment has come, however late
// the call is. Recording the escalation is what makes MomentOf return nothing for that loop the
// next time.
std::vector<DueMessages> IncidentBook::TakeDue(std::int64_t now) {
    std::vector<DueMessages> due;
    // Recording an escalation changes its tally, never the list of incidents or of loops.
    for (const IncidentTally& incident : mIncidents) {
        for (const std::string& loop : incident.Loops()) {
            const std::optional<std::int64_t> moment = MomentOf(incident, loop);
            if (!moment || now < *moment) continue;
            // Safe to dereference, because MomentOf gives a moment only for a loop that has a
            // rule.
            const EscalationRule& rule = *RuleOf(loop);
            // The counts are those of the whole incident, so loops of one incident are measured
            // against the same people.
            const TallyCounts counts = incident.Counts();
            std::vector<FunctionShortfall> shortfalls;
            for (const auto& [function, minimum] : rule.minFunctions) {
                const auto coming = counts.comingByFunction.find(function);
                // A function nobody coming has is absent from the map and counts as 0. With a
                // minimum of 2 and one person coming, the shortfall is recorded as 1 of 2.
                const int n = coming == counts.comingByFunction.end() ? 0 : coming->second;
                if (n < minimum) shortfalls.push_back({function, n, minimum});
            }
            DueMessages messages;
            messages.incidentId = incident.IncidentId();
            messages.loop = loop;
            // Either reason is enough: 8 coming against a minimum of 6 still re-alarms if one
            // function is short.
            messages.reAlarm = counts.coming < rule.minResponders || !shortfalls.empty();
            if (messages.reAlarm) {
                messages.reAlarmText =
                    BuildReAlarmText(loop, mLocalTime(incident.LoopAlarm(loop).value_or(*moment)),
                                     counts.coming, rule.minResponders, shortfalls);
            }
            // Filled in even without a re-alarm, so whoever sends must look at reAlarm first. The
            // summary is due in both cases.
            messages.escalationGroups = rule.escalationGroups;
            messages.summaryText = BuildSummaryText(loop, counts, rule.minFunctions);
            messages.summaryGroups = rule.summaryGroups;

            // Recorded without a re-alarm too, since the summary must not be repeated either.
            IncidentEvent event;
            event.kind = IncidentEventKind::Escalation;
            event.incidentId = incident.IncidentId();
            event.time = now;
            event.loop = loop;
            event.reAlarm = messages.reAlarm;
            Record(event);
            due.push_back(std::move(messages));
        }
    }
    return due;
}

// Uses the same MomentOf as TakeDue, so calling TakeDue at the returned time finds that loop due.
// Empty when no loop has a moment left.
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
    // TallyOf creates an incident at its first event, so the order of the events also sets the
    // order of the list.
    for (const IncidentEvent& event : events) TallyOf(event.incidentId).Apply(event);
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

// The reference holds until the list next changes, since appending may move the tallies.
IncidentTally& IncidentBook::TallyOf(const std::string& incidentId) {
    if (IncidentTally* incident = FindMutable(incidentId)) return *incident;
    return mIncidents.emplace_back(incidentId);
}

const ReplyMember* IncidentBook::MemberById(std::int32_t personId) const {
    const auto found = std::find_if(mMembers.begin(), mMembers.end(),
                                    [&](const ReplyMember& m) { return m.personId == personId; });
    return found == mMembers.end() ? nullptr : &*found;
}

const EscalationRule* IncidentBook::RuleOf(const std::string& loop) const {
    const auto found = std::find_if(mSettings.rules.begin(), mSettings.rules.end(),
                                    [&](const EscalationRule& rule) { return rule.loop == loop; });
    return found == mSettings.rules.end() ? nullptr : &*found;
}

// The loop's re-alarm moment while it is still to come: nothing for a loop without a rule and
// for one whose escalation is in.
std::optional<std::int64_t> IncidentBook::MomentOf(const IncidentTally& incident,
                                                   const std::string& loop) const {
    // The rule is looked up by exact loop name, and escalationMinutes of zero or below turns the
    // escalation off.
    const EscalationRule* rule = RuleOf(loop);
    if (rule == nullptr || rule->escalationMinutes <= 0 || incident.EscalationDone(loop)) {
        return std::nullopt;
    }
    // Counted from the incident's first alarm, not the loop's own: with 10 minutes, a loop that
    // joins after 8 is due 2 minutes later. Widening before the product keeps it from overflowing
    // int.
    return incident.FirstAlarm() + std::int64_t{rule->escalationMinutes} * 60;
}

// Nothing can change any more: no re-alarm ahead, no alarm it could join, no SMS a reply could
// still count for.
bool IncidentBook::Settled(const IncidentTally& incident, std::int64_t now) const {
    // An escalation not yet taken keeps the incident, however old it is.
    const bool pending =
        std::any_of(incident.Loops().begin(), incident.Loops().end(),
                    [&](const std::string& loop) { return MomentOf(incident, loop).has_value(); });
    std::int64_t latest = incident.LatestAlarm();
    for (const SentSms& sms : incident.Sent()) latest = std::max(latest, sms.time);
    // The longer of the two spans decides: 60 minutes for replies and 900 seconds for joining give
    // 3600. The strict comparison below matches the inclusive limits in Count and JoinsIncident.
    const std::int64_t quiet = std::max<std::int64_t>(std::int64_t{mSettings.windowMinutes} * 60,
                                                      mSettings.incidentSeconds);
    return !pending && now - latest > quiet;
}

// The order matters: if Append throws, the tally stays as it was and does not run ahead of the
// log.
void IncidentBook::Record(const IncidentEvent& event) {
    mLog.Append(event.incidentId, ReplyLogLine(event));
    TallyOf(event.incidentId).Apply(event);
}

}  // namespace pagora
