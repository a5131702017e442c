/*
 * Keeps the tally of each incident and reports every change to the outputs. The public calls do
 * little on the caller's thread: they take the time, pack the work into a job and queue it. Run
 * takes the jobs in the order they came and looks for due messages whenever the queue is empty.
 * Two locks divide the shared state: mWindowMutex guards the open incident and its window, mMutex
 * guards the queue, its flags and the follow-up function. Book, members and counted keys have no
 * lock, so work on them belongs in a job or before the thread starts.
 */
#include "monitor/engine/IncidentDesk.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "common/Cp1252.h"
#include "common/MessageReporter.h"
#include "modem/NumberMatching.h"
#include "plan/AlarmPlan.h"
#include "plan/PlanLoader.h"

namespace pagora {

namespace {

// Reply logs older than this are history for the report, not incidents to go on with.
constexpr std::int64_t kRestoreSeconds = 24 * 3600;
// A re-alarm moment that passed this long ago while no monitor ran is not sent any more: its
// SMS would only confuse (as an alarm left in the queue that long).
constexpr std::int64_t kLateDueSeconds = 3600;

std::chrono::system_clock::time_point Moment(std::int64_t seconds) {
    return std::chrono::system_clock::from_time_t(static_cast<std::time_t>(seconds));
}

// The book and the journal work in UTF-8; the loop, groups and text of a follow-up run are turned
// back into Cp1252 with this.
std::string ToCp1252(const std::string& utf8) { return Cp1252OrAsIs(utf8); }

}  // namespace

std::vector<ReplyMember> PlanMembers(const AlarmPlan& plan, const ReplySettings& settings) {
    std::vector<ReplyMember> members;
    for (const PlanGroup& group : plan.groups) {
        for (const PlanPerson& person : group.persons) {
            // A person listed in two groups becomes one member, with the name and numbers of the
            // first entry; a different number in the second entry is not taken over.
            const bool known = std::any_of(members.begin(), members.end(), [&](const auto& m) {
                return m.personId == person.personId;
            });
            if (known) continue;
            ReplyMember member;
            member.personId = person.personId;
            member.name = Cp1252ToUtf8(person.namePart1 + " " + person.namePart2);
            // A member may answer from either number, whichever the SMS went to.
            for (const std::string* number : {&person.number1, &person.number2}) {
                // Empty number fields are left out, so a member without any number is possible;
                // such a person stays in the list under their personId.
                if (!number->empty()) member.numbers.push_back(Cp1252ToUtf8(*number));
            }
            // A person without an entry in the settings is still a member, just with no functions.
            const auto functions = settings.personFunctions.find(person.personId);
            if (functions != settings.personFunctions.end()) member.functions = functions->second;
            members.push_back(std::move(member));
        }
    }
    return members;
}

std::vector<ReplyMember> PlanFileMembers(const std::string& planPath,
                                         const ReplySettings& settings) {
    AlarmPlan plan;
    SilentReporter silent;
    // Any result but Loaded gives an empty list, so a plan that was only partly read does not
    // supply members.
    if (LoadPlan(planPath, plan, silent) != PlanLoadResult::Loaded) return {};
    return PlanMembers(plan, settings);
}

// The fields are checked in turn and the first that fails sets the problem and ends the parsing;
// on success the problem is left untouched.
std::optional<BrokerReplyRequest> ParseBrokerReply(const std::string& payload,
                                                   std::string& problem) {
    // With exceptions switched off, broken JSON gives a discarded value, which is no object
    // either, so one check covers both.
    const nlohmann::json body = nlohmann::json::parse(payload, nullptr, false);
    if (!body.is_object()) {
        problem = "kein JSON-Objekt";
        return std::nullopt;
    }
    BrokerReplyRequest request;
    const auto person = body.find("person_id");
    // The range is checked in 64 bits before the value is narrowed: 2147483648 is refused here
    // instead of wrapping to a negative id. 7.0 and "7" are no integers for the library and are
    // refused too.
    if (person == body.end() || !person->is_number_integer() || person->get<std::int64_t>() <= 0 ||
        person->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
        problem = "person_id fehlt oder ist keine positive ganze Zahl";
        return std::nullopt;
    }
    request.personId = person->get<std::int32_t>();
    const auto answer = body.find("answer");
    // A missing answer or one that is no string becomes an empty word, which matches none of the
    // three and is refused below.
    const std::string word =
        answer != body.end() && answer->is_string() ? answer->get<std::string>() : std::string();
    if (word == "coming") {
        request.answer = ReplyAnswer::Coming;
    } else if (word == "later") {
        request.answer = ReplyAnswer::Later;
    } else if (word == "declined") {
        request.answer = ReplyAnswer::Declined;
    } else {
        // "unclear" is what a text nobody could read becomes; the broker has no text.
        problem = "answer ist nicht coming, later oder declined";
        return std::nullopt;
    }
    const auto minutes = body.find("minutes");
    // A null counts like a missing field: the reply is valid, without minutes.
    if (minutes != body.end() && !minutes->is_null()) {
        if (!minutes->is_number_integer() || minutes->get<std::int64_t>() < 0 ||
            minutes->get<std::int64_t>() > kMaxReplyMinutes) {
            problem = "minutes ist keine ganze Zahl von 0 bis " + std::to_string(kMaxReplyMinutes);
            return std::nullopt;
        }
        // Minutes are checked for every answer but kept only for those who come: "declined" with
        // 10 is accepted and loses the 10, "declined" with -1 is refused as a whole.
        if (request.answer != ReplyAnswer::Declined) request.minutes = minutes->get<int>();
    }
    return request;
}

// The options are moved into mOptions first and the later members read from there, not from the
// parameter. This relies on mOptions being declared before them in the class.
IncidentDesk::IncidentDesk(IncidentDeskOptions options)
    : mOptions(std::move(options)),
      mLogFile(mOptions.folder, [this](const std::string& sentence) { Journal(sentence); }),
      mWindowSeconds(mOptions.settings.incidentSeconds),
      mBook(
          mOptions.settings, mLogFile,
          [code = mOptions.settings.countryCode](std::string_view a, std::string_view b) {
              return SameLine(a, b, code);
          },
          mOptions.localTime ? mOptions.localTime : LocalTimeOf(SystemLocalTime)),
      mFollowUp(mOptions.followUp) {
    // The order matters: the book knows the members before old events go in, and the thread starts
    // last. Both steps touch the book and the window without a lock, which holds only while no
    // second thread exists.
    RereadMembers();
    Restore();
    mThread = std::thread([this] { Run(); });
}

IncidentDesk::~IncidentDesk() {
    {
        // Set under the lock, so that Run cannot miss it between its check and falling asleep. Run
        // still works off the jobs already queued before it ends, and join waits for them,
        // including a follow-up call under way.
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    mThread.join();
}

void IncidentDesk::SetFollowUp(std::function<void(FollowUpRun)> followUp) {
    std::lock_guard lock(mMutex);
    mFollowUp = std::move(followUp);
}

std::int64_t IncidentDesk::Now() const {
    if (mOptions.now) return mOptions.now();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Called without a lock from the desk's thread and from callers' threads (SentNumbers,
// BrokerMessage), so the function given must cope with both at once.
void IncidentDesk::Journal(const std::string& line) const {
    if (mOptions.journal) mOptions.journal(line);
}

void IncidentDesk::RereadMembers() {
    if (!mOptions.members) return;
    mMembers = mOptions.members();
    // The book gets the list, and the desk keeps its own copy to look up functions in Published.
    mBook.SetMembers(mMembers);
}

void IncidentDesk::Restore() {
    namespace fs = std::filesystem;
    // With the error code a folder that cannot be opened gives an empty loop, so the desk starts
    // without old incidents instead of throwing.
    std::error_code error;
    const std::int64_t now = Now();
    std::vector<std::pair<std::int64_t, std::vector<IncidentEvent>>> logs;
    for (const fs::directory_entry& entry : fs::directory_iterator(mOptions.folder, error)) {
        if (!entry.is_regular_file(error) || entry.path().extension() != ".jsonl") continue;
        std::optional<ReplyLogContents> contents = ReadReplyLogFile(entry.path().string());
        if (!contents || contents->events.empty()) continue;
        if (contents->skippedLines > 0) {
            Journal("Rückmeldungen: " + std::to_string(contents->skippedLines) +
                    " unlesbare Zeile(n) in " + entry.path().filename().string() + " übergangen");
        }
        // The age counts from the last event, not the first: an incident begun 30 hours ago with a
        // reply 2 hours ago is taken up again, one whose last event is 25 hours old is not.
        const std::int64_t last = contents->events.back().time;
        if (now - last > kRestoreSeconds) continue;
        logs.emplace_back(contents->events.front().time, std::move(contents->events));
    }
    // In the order the incidents began, as the book keeps them.
    std::sort(logs.begin(), logs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [begun, events] : logs) {
        mBook.Restore(events);
        for (const IncidentEvent& event : events) {
            // The keys of replies already in the logs are remembered, so the same SMS handed over
            // again after a restart is not counted twice. Replies without a key cannot be
            // recognised this way.
            if (event.kind == IncidentEventKind::Reply && !event.key.empty()) {
                mCountedKeys.insert(event.key);
            }
        }
    }
    for (const IncidentTally& incident : mBook.Incidents()) {
        // The incident with the latest alarm becomes the open one, which the next alarm may join;
        // at equal times the later one in the book wins.
        if (incident.LatestAlarm() >= mOpenLatest) {
            mOpenLatest = incident.LatestAlarm();
            mOpenIncident = incident.IncidentId();
        }
    }
    if (!logs.empty()) {
        Journal("Rückmeldungen: " + std::to_string(logs.size()) +
                " Einsatz/Einsätze aus den Rückmeldeprotokollen wieder aufgenommen");
    }
}

bool IncidentDesk::SkipsWhoHadIt() const {
    // SetSettings may change the window from another thread at the same moment.
    std::lock_guard lock(mWindowMutex);
    return mWindowSeconds > 0;
}

// Decides the incident under the window lock and leaves the book's part to a job. The id is
// returned before the book knows the alarm; a SentNumbers call made afterwards still sees it,
// because its job queues behind this one.
std::string IncidentDesk::Alarm(const std::string& alarmId, const std::string& loop,
                                std::optional<std::int64_t> heardAt) {
    const std::int64_t now = heardAt.value_or(Now());
    std::string incidentId;
    {
        std::lock_guard lock(mWindowMutex);
        // The id of the alarm that opens an incident becomes the incident's id, and alarms that
        // join return it as well. The comparison is with the latest alarm, not the first: after
        // alarms at 0 and 500 seconds that joined, a third is measured from 500.
        if (mOpenIncident.empty() || !JoinsIncident(mWindowSeconds, mOpenLatest, now)) {
            mOpenIncident = alarmId;
            mOpenLatest = now;
        } else {
            // heardAt may lie before an alarm already taken: after 500, one heard at 480 leaves
            // the latest at 500.
            mOpenLatest = std::max(mOpenLatest, now);
        }
        incidentId = mOpenIncident;
    }
    Post([this, incidentId, alarmId, loop = Cp1252ToUtf8(loop), now] {
        // The plan is read before the alarm enters the book, so that the book works with the
        // current persons.
        RereadMembers();
        mBook.AlarmIn(incidentId, alarmId, loop, now);
        Published(incidentId);
    });
    return incidentId;
}

std::vector<std::string> IncidentDesk::SentNumbers(const std::string& incidentId) {
    // Shared with the job, because the caller may give up waiting first; the job can then still
    // set its value without touching anything that is gone.
    auto answer = std::make_shared<std::promise<std::vector<std::string>>>();
    std::future<std::vector<std::string>> numbers = answer->get_future();
    Post([this, incidentId, answer] {
        std::vector<std::string> sent;
        if (const IncidentTally* incident = mBook.Find(incidentId)) {
            for (const SentSms& sms : incident->Sent()) sent.push_back(sms.number);
        }
        answer->set_value(std::move(sent));
    });
    // On the desk's own thread this would wait the full time for nothing, since the job cannot run
    // until the wait ends. An empty list comes back for a timeout, an unknown incident and one
    // without SMS alike.
    if (numbers.wait_for(mOptions.answerWait) != std::future_status::ready) {
        Journal(
            "Rückmeldungen: keine Antwort, wer die SMS des Einsatzes schon hatte; der Lauf "
            "sendet an alle");
        return {};
    }
    return numbers.get();
}

void IncidentDesk::Sent(const std::string& incidentId, std::int32_t personId,
                        const std::string& number) {
    // Taken at the handover rather than in the job, so a full queue does not shift the recorded
    // time. The replies below do the same.
    const std::int64_t now = Now();
    Post([this, incidentId, personId, number, now] {
        mBook.MarkSent(incidentId, personId, number, now);
        Published(incidentId);
    });
}

void IncidentDesk::SmsReceived(const ReceivedSms& sms) {
    const std::int64_t now = Now();
    Post([this, sms, now] {
        // Checked and inserted on the desk's thread, so two deliveries of one SMS cannot both
        // pass. The key is kept whatever the outcome, so an SMS from a number outside the plan is
        // journaled once, not at each delivery.
        if (!sms.key.empty() && mCountedKeys.count(sms.key) != 0) return;
        const CountedReply counted = mBook.SmsReply(sms.sender, sms.text, now, sms.key);
        if (!sms.key.empty()) mCountedKeys.insert(sms.key);
        CountReply(counted);
    });
}

ReceivedSmsSink IncidentDesk::Sink() {
    // The sink holds a plain pointer to the desk and must not be called once the desk is
    // destroyed.
    return [this](const ReceivedSms& sms) { SmsReceived(sms); };
}

void IncidentDesk::BrokerMessage(const std::string& payload) {
    std::string problem;
    // Parsed on the caller's thread; a message that is refused is journaled there and never
    // reaches the queue.
    const std::optional<BrokerReplyRequest> request = ParseBrokerReply(payload, problem);
    if (!request) {
        Journal("Rückmeldung vom Broker nicht gezählt: " + problem);
        return;
    }
    const std::int64_t now = Now();
    Post([this, request = *request, now] {
        CountReply(mBook.BrokerReply(request.personId, request.answer, request.minutes, now));
    });
}

void IncidentDesk::SetSettings(ReplySettings settings) {
    {
        std::lock_guard lock(mWindowMutex);
        // The window applies to the next alarm at once, and is read before the settings are moved
        // into the job. The rules wait their turn in the queue, because the book and Published
        // read them on the desk's thread; jobs queued earlier still run with the old ones.
        mWindowSeconds = settings.incidentSeconds;
    }
    Post([this, settings = std::move(settings)] {
        mOptions.settings = settings;
        mBook.SetSettings(settings);
    });
}

void IncidentDesk::Poke() {
    // The empty job only wakes Run, which goes on to TakeDue once the queue is empty.
    Post([] {});
}

void IncidentDesk::Drain() {
    std::unique_lock lock(mMutex);
    // An empty queue is not enough: mBusy also covers the job just taken out and the TakeDue after
    // it. While stopping this returns without waiting for the rest. A job must not call it, as it
    // would wait for its own end.
    mIdle.wait(lock, [&] { return mStopping || (mJobs.empty() && !mBusy); });
}

void IncidentDesk::Post(Job job) {
    {
        std::lock_guard lock(mMutex);
        mJobs.push_back(std::move(job));
    }
    mWake.notify_all();
}

void IncidentDesk::CountReply(const CountedReply& counted) {
    const IncidentEvent& event = counted.event;
    // A broker reply carries no number, so the journal names the person's id instead.
    const std::string from = event.number.empty()
                                 ? "Person " + std::to_string(event.personId) + " (Broker)"
                                 : event.number;
    switch (counted.outcome) {
        case ReplyOutcome::NotInPlan:
            Journal("Rückmeldung von " + from + " nicht gezählt: nicht im Alarmplan");
            return;
        case ReplyOutcome::NoIncident:
            Journal("Rückmeldung von " + from +
                    " nicht gezählt: kein Einsatz, dessen SMS diese Person zuletzt bekam");
            return;
        case ReplyOutcome::Counted:
            break;
    }
    if (mOptions.outputs) {
        ReplyStatus reply;
        reply.incidentId = event.incidentId;
        reply.personId = event.personId;
        reply.name = event.name;
        reply.answer = std::string(ReplyAnswerName(event.reply.answer));
        reply.minutes = event.reply.minutes;
        reply.text = event.reply.text;
        reply.repliedAt = Moment(event.time);
        mOptions.outputs->ReplyReceived(reply);
    }
    // The outputs get the single reply first, then the tally that already contains it.
    Published(event.incidentId);
}

// The tally as the outputs and the station display take it.
void IncidentDesk::Published(const std::string& incidentId) {
    // Builds the whole status anew from the book each time, so the outputs need no earlier one. An
    // unknown incident or missing outputs end it quietly.
    const IncidentTally* incident = mBook.Find(incidentId);
    if (incident == nullptr || !mOptions.outputs) return;
    IncidentStatus status;
    status.incidentId = incident->IncidentId();
    status.loops = incident->Loops();
    status.firstAlarm = Moment(incident->FirstAlarm());
    const TallyCounts counts = incident->Counts();
    status.coming = counts.coming;
    status.later = counts.later;
    status.declined = counts.declined;
    status.unclear = counts.unclear;
    status.open = counts.open;
    status.comingByFunction = counts.comingByFunction;
    for (const EscalationRule& rule : mOptions.settings.rules) {
        if (std::find(status.loops.begin(), status.loops.end(), rule.loop) == status.loops.end()) {
            continue;
        }
        // When several of the incident's loops have rules, the largest demand counts: 6 and 9
        // responders give 9. Functions are merged one by one in the same way, so the result may
        // mix figures from different rules.
        status.minResponders = std::max(status.minResponders, rule.minResponders);
        for (const auto& [function, minimum] : rule.minFunctions) {
            int& largest = status.minFunctions[function];
            largest = std::max(largest, minimum);
        }
    }
    status.escalated = incident->Escalated();
    const std::vector<ReplyMember>& members = mMembers;
    for (const SentSms& sms : incident->Sent()) {
        const bool listed =
            std::any_of(status.responders.begin(), status.responders.end(),
                        [&](const IncidentResponder& r) { return r.personId == sms.personId; });
        // Someone reached on two numbers has two SMS entries but is one responder.
        if (listed) continue;
        IncidentResponder responder;
        responder.personId = sms.personId;
        responder.name = sms.name;
        const auto member = std::find_if(members.begin(), members.end(),
                                         [&](const auto& m) { return m.personId == sms.personId; });
        // The name comes from the SMS record, the functions from the present plan: a person taken
        // out of the plan since stays listed, without functions.
        if (member != members.end()) responder.functions = member->functions;
        if (const IncidentEvent* reply = incident->CurrentReply(sms.personId)) {
            responder.answer = std::string(ReplyAnswerName(reply->reply.answer));
            responder.minutes = reply->reply.minutes;
            responder.text = reply->reply.text;
            responder.repliedAt = Moment(reply->time);
        }
        status.responders.push_back(std::move(responder));
    }
    mOptions.outputs->IncidentChanged(status);
}

void IncidentDesk::TakeDue() {
    const std::int64_t now = Now();
    std::vector<DueMessages> due = mBook.TakeDue(now);
    if (due.empty()) return;
    std::function<void(FollowUpRun)> followUp;
    {
        // Copied under the lock but called without it: a follow-up that hands something back to
        // the desk would otherwise block on mMutex in Post.
        std::lock_guard lock(mMutex);
        followUp = mFollowUp;
    }
    for (const DueMessages& messages : due) {
        // Comes before the checks below, so the outputs hear of the change even when nothing is
        // sent.
        Published(messages.incidentId);
        const IncidentTally* incident = mBook.Find(messages.incidentId);
        const auto rule =
            std::find_if(mOptions.settings.rules.begin(), mOptions.settings.rules.end(),
                         [&](const EscalationRule& r) { return r.loop == messages.loop; });
        // With the first alarm at 0 and 10 minutes to the re-alarm the moment is 600: at 4200
        // seconds the messages still go out, at 4201 they are dropped, re-alarm and summary
        // together. If the rule is gone from the settings the age cannot be told and they are
        // sent.
        if (incident != nullptr && rule != mOptions.settings.rules.end() &&
            now - (incident->FirstAlarm() + std::int64_t{rule->escalationMinutes} * 60) >
                kLateDueSeconds) {
            Journal("Nachalarmierung und Rückmeldungen der Schleife '" + messages.loop +
                    "' nicht gesendet: ihr Zeitpunkt ist über eine Stunde vorbei");
            continue;
        }
        if (!followUp) continue;
        if (messages.reAlarm && !messages.escalationGroups.empty()) {
            FollowUpRun run;
            run.loop = ToCp1252(messages.loop);
            run.incidentId = messages.incidentId;
            for (const std::string& group : messages.escalationGroups) {
                run.groups.push_back(ToCp1252(group));
            }
            run.text = ToCp1252(messages.reAlarmText);
            run.scenario = "NACHALARMIERUNG";
            Journal("Nachalarmierung der Schleife '" + messages.loop +
                    "': " + messages.reAlarmText);
            followUp(std::move(run));
        }
        if (!messages.summaryGroups.empty()) {
            // Unlike the re-alarm, the summary's run gets no incident id.
            FollowUpRun run;
            run.loop = ToCp1252(messages.loop);
            for (const std::string& group : messages.summaryGroups) {
                run.groups.push_back(ToCp1252(group));
            }
            run.text = ToCp1252(messages.summaryText);
            run.scenario = "RÜCKMELDUNGEN";
            followUp(std::move(run));
        }
    }
}

void IncidentDesk::Run() {
    std::unique_lock lock(mMutex);
    while (true) {
        mBusy = true;
        while (!mJobs.empty()) {
            Job job = std::move(mJobs.front());
            mJobs.pop_front();
            // The job runs without the lock, so callers can go on handing over work and a job may
            // itself call Post.
            lock.unlock();
            job();
            lock.lock();
        }
        lock.unlock();
        TakeDue();
        lock.lock();
        // Jobs that came in during TakeDue are done before the desk reports itself idle; otherwise
        // Drain could return with work left.
        if (!mJobs.empty()) continue;
        mBusy = false;
        mIdle.notify_all();
        if (mStopping) break;
        // Woken by a job or at the next re-alarm moment; once a second at most asleep, so that
        // a clock set forward is noticed.
        auto wait = std::chrono::seconds(1);
        if (const std::optional<std::int64_t> next = mBook.NextDue()) {
            const std::int64_t left = *next - Now();
            // No sleep when a moment has come: the loop goes straight round to TakeDue.
            if (left < 1) wait = std::chrono::seconds(0);
        }
        if (wait.count() > 0) {
            mWake.wait_for(lock, wait, [&] { return mStopping || !mJobs.empty(); });
        }
        // Checked again after the sleep; with jobs left the loop goes round once more and finishes
        // them first.
        if (mStopping && mJobs.empty()) break;
    }
    mBusy = false;
    mIdle.notify_all();
}

}  // namespace pagora
