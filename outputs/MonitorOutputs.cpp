/*
 * Passes alarms, sender runs, faults and receiver state on to MQTT and webhooks, and on a standby
 * also holds back its own sending until it is decided who sends. AlarmRaised stores the alarm by
 * ticket and feeds StandbyGate; SenderWanted waits for the verdict, and SenderStarted,
 * SenderConfirmed and SenderEnded then look the alarm up by the same ticket. Broker messages reach
 * the gate through the callbacks set in StartMqtt. The gate, the alarm maps and the status each
 * have their own mutex, and the code here takes none of the three while holding another.
 */
#include "outputs/MonitorOutputs.h"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/SecretFile.h"
#include "outputs/MqttPublisher.h"
#include "outputs/RunLogResult.h"
#include "outputs/StandbyDecision.h"
#include "outputs/StandbyRecordings.h"
#include "outputs/WebhookSender.h"

namespace pagora {

namespace {

class SteadyStandbyClock final : public StandbyClock {
public:
    // Counted from steady_clock's own epoch and unmoved by changes to the system time.
    // StandbyGate::Run turns deadlines on this scale back into steady_clock time points, so the
    // two must stay on the same clock.
    std::int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t WallMs() override { return UnixMs(WallClock::now()); }
};

// The standby's decisions, fed by the broker's thread and its own timer thread, waited for by
// the launchers.
class StandbyGate {
public:
    // key: nothing without hmac_key_file; an empty key when that file could not be read.
    StandbyGate(JournalSink journal, const std::string& host, const std::optional<std::string>& key)
        : mJournal(std::move(journal)) {
        mDecision.SetOwnHost(host);
        if (key) mDecision.RequireSignatures(*key);
        // Started last: Run uses mDecision at once under mMutex, while the two calls above are
        // made without it.
        mTimer = std::thread([this] { Run(); });
    }
    ~StandbyGate() {
        {
            // Set under the mutex, so neither Run nor Wanted can miss it between testing mStopping
            // and going to sleep. The lock must be gone before join, because Run needs it to
            // finish.
            std::lock_guard lock(mMutex);
            mStopping = true;
        }
        mWake.notify_all();
        mTimer.join();
    }

    // Runs call on mDecision under mMutex and books the verdicts it returns. call must not use the
    // gate itself: the mutex is not recursive, so that would deadlock.
    template <typename Call>
    void Feed(Call call) {
        std::lock_guard lock(mMutex);
        Take(call(mDecision));
    }

    std::optional<std::int64_t> ClockDifferenceMs() {
        std::lock_guard lock(mMutex);
        return mDecision.ClockDifferenceMs();
    }

    // Whether Wanted would wait now.
    bool Pending(int ticket) {
        std::lock_guard lock(mMutex);
        // Also true for a ticket whose verdict Wanted has already taken.
        return mFinal.count(ticket) == 0;
    }

    // Blocks until Take has entered a final verdict for the ticket or the gate is shutting down.
    // Ask once per ticket: the verdict is erased on the way out, so a second call would wait for a
    // new one.
    bool Wanted(int ticket) {
        std::unique_lock lock(mMutex);
        mWake.wait(lock, [&] { return mStopping || mFinal.count(ticket) != 0; });
        // Shutting down without a decision: an alarm must not be lost to our own end.
        const bool send = mFinal.count(ticket) == 0 || mFinal[ticket];
        mFinal.erase(ticket);
        return send;
    }

private:
    // Called under mMutex, also from the capture thread (an own alarm): the journal lines are
    // written by the timer thread, outside the lock, so no caller waits for the journal.
    void Take(const std::vector<StandbyVerdict>& verdicts) {
        for (const StandbyVerdict& verdict : verdicts) {
            mJournalLines.push_back(verdict.sentence);
            // Wait only adds its sentence to the journal. For ticket 7, Wait followed by Send
            // gives two lines and mFinal[7] = true; a final action other than Send stores false,
            // which also ends the waiting.
            if (verdict.action != StandbyAction::Wait) {
                mFinal[static_cast<int>(verdict.alarmId)] = verdict.action == StandbyAction::Send;
            }
        }
        for (std::string& note : mDecision.TakeNotes()) mJournalLines.push_back(std::move(note));
        mWake.notify_all();
    }

    // Needs the lock held and returns with it held. The swap empties the queue before unlocking,
    // so lines added meanwhile stay for the next round and keep their order.
    void WriteJournal(std::unique_lock<std::mutex>& lock) {
        if (mJournalLines.empty()) return;
        std::vector<std::string> lines;
        lines.swap(mJournalLines);
        lock.unlock();
        if (mJournal) {
            for (const std::string& line : lines) mJournal(line);
        }
        lock.lock();
    }

    void Run() {
        std::unique_lock lock(mMutex);
        while (!mStopping) {
            // Sleeps until the next deadline but at most a second: a deadline 400 ms away gives
            // 400 ms, one 5 s away gives 1 s. The cap also bounds the delay for a deadline set
            // while WriteJournal had the lock released, whose notification this thread did not
            // hear.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            if (const auto next = mDecision.NextDeadlineMs()) {
                const auto due =
                    std::chrono::steady_clock::time_point(std::chrono::milliseconds(*next));
                if (due < until) until = due;
            }
            WriteJournal(lock);
            // The destructor may have set this while the journal was being written; without the
            // test its wake-up would be lost and join would wait for the timeout.
            if (mStopping) break;
            mWake.wait_until(lock, until);
            if (!mStopping) Take(mDecision.Tick());
        }
        // Verdict lines from the last turn may still be queued when the loop ends.
        WriteJournal(lock);
    }

    JournalSink mJournal;
    SteadyStandbyClock mClock;
    std::mutex mMutex;
    std::condition_variable mWake;
    StandbyDecision mDecision{mClock};
    // Ticket to "send it ourselves"; an entry exists from the final verdict until Wanted takes it.
    std::map<int, bool> mFinal;
    std::vector<std::string> mJournalLines;  // for the timer thread to write
    bool mStopping = false;
    std::thread mTimer;
};

class MonitorOutputs final : public AlarmOutputs {
public:
    MonitorOutputs(const OutputSettings& settings, JournalSink journal, BrokerReplySink brokerReply)
        : mJournal(std::move(journal)), mBrokerReply(std::move(brokerReply)), mHost(HostName()) {
        mStatus.host = mHost;
        mStatus.version = ProgramVersion();
        const MqttSettings& mqtt = settings.mqtt;
        const bool standby = mqtt.enabled && mqtt.role == "standby";
        std::optional<std::string> key;
        if (mqtt.enabled && !mqtt.hmacKeyFile.empty()) key = ReadKey(mqtt.hmacKeyFile, standby);
        if (standby) mGate = std::make_unique<StandbyGate>(mJournal, mHost, key);
        if (key) mKey = *key;
        // mKey and mGate must be set by now: StartMqtt copies the key into the publisher's
        // settings and hands the gate's pointer to its callbacks.
        if (mqtt.enabled) StartMqtt(mqtt);
        if (!settings.webhooks.empty()) StartWebhooks(settings.webhooks);
    }

    // Kept apart until AlarmRaised with the same ticket moves it into the event, as with
    // AlarmIncident; told later, it would be missing from what is published.
    void AlarmSignal(int ticket, const SirenSignal& signal) override {
        std::lock_guard lock(mAlarmsMutex);
        mSignals[ticket] = signal;
    }

    void AlarmIncident(int ticket, const std::string& incidentId) override {
        std::lock_guard lock(mAlarmsMutex);
        mIncidentOf[ticket] = incidentId;
    }

    void AlarmRaised(int ticket, const std::string& loop, WallClock::time_point when) override {
        AlarmEvent event{loop, when, mHost, ticket};
        {
            std::lock_guard lock(mAlarmsMutex);
            if (const auto signal = mSignals.find(ticket); signal != mSignals.end()) {
                event.doubleTone = signal->second;
                mSignals.erase(signal);
            }
            const auto incident = mIncidentOf.find(ticket);
            if (incident != mIncidentOf.end()) {
                event.incidentId = incident->second;
                mIncidentOf.erase(incident);
            }
            mAlarms[ticket] = event;
        }
        // A silent signal has no run for a standby to stand in for.
        const bool silent = event.doubleTone && event.doubleTone->silent;
        if (mGate && !silent) {
            // The recordings learn of the alarm before the gate does, since a verdict can wake a
            // launcher that goes straight on to Decided. mAlarms is filled earlier for the same
            // reason: a refused or started run looks its ticket up there.
            mStandbyRecordings.Alarm(ticket, loop, when);
            mGate->Feed([&](StandbyDecision& d) {
                return d.OwnAlarm(ticket, loop, UnixMs(when), AlarmId(event));
            });
        }
        if (mMqtt) mMqtt->PublishAlarm(event);
        if (mWebhooks) mWebhooks->SendAlarm(event);
        const auto difference = mGate ? mGate->ClockDifferenceMs() : std::optional<std::int64_t>();
        std::lock_guard lock(mStatusMutex);
        mStatus.lastAlarm = event;
        mStatus.primaryClockDifferenceMs = difference;
        PushStatus();
    }

    void AlarmSilent(int ticket, const std::string& loop) override {
        TakeAlarm(ticket, loop);  // no run will end for it
    }

    bool SenderDecisionPending(int ticket) override { return mGate && mGate->Pending(ticket); }

    // True at once without a gate; on a standby this blocks the launcher until the verdict. The
    // answer also settles the recordings that Decided hands back: forwarded, or dropped with a
    // journal line.
    bool SenderWanted(int ticket, const std::string& loop) override {
        const bool wanted = mGate ? mGate->Wanted(ticket) : true;
        if (!wanted) TakeAlarm(ticket, loop);  // no run will end for it
        if (mGate) Release(mStandbyRecordings.Decided(ticket, wanted));
        return wanted;
    }

    void SenderStarted(int ticket, const std::string& loop, std::uint32_t limitMs) override {
        {
            std::lock_guard lock(mAlarmsMutex);
            // Noted even without MQTT, because AlarmOfFault needs the running ticket for webhook
            // faults as well.
            mRunning = ticket;
        }
        if (!mMqtt) return;
        RunStartEvent event;
        {
            std::lock_guard lock(mAlarmsMutex);
            const auto known = mAlarms.find(ticket);
            // An unknown ticket still gets a start event, made from the loop and the present
            // moment; SenderConfirmed stays quiet in that case.
            event.alarm =
                known != mAlarms.end() ? known->second : AlarmEvent{loop, WallClock::now(), mHost};
        }
        event.limitMs = limitMs;
        event.time = WallClock::now();
        mMqtt->PublishRunStart(event);
    }

    void SenderConfirmed(int ticket, const std::string& loop, int confirmed, int due) override {
        if (!mMqtt) return;
        SmsConfirmedEvent event;
        {
            std::lock_guard lock(mAlarmsMutex);
            const auto known = mAlarms.find(ticket);
            if (known == mAlarms.end() || known->second.loop != loop) return;
            event.alarm = known->second;
        }
        event.confirmed = confirmed;
        event.due = due;
        event.time = WallClock::now();
        mMqtt->PublishConfirmed(event);
    }

    void SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                     const std::string& runLogPath) override {
        // A run ended at its limit has no word of its own, even if it exited 0 at our SIGTERM.
        const int exitCode = run.started && !run.overLimit ? run.exitCode : -1;
        RunEvent event;
        event.loop = loop;
        event.exitCode = exitCode;
        event.time = WallClock::now();
        event.host = mHost;
        {
            std::lock_guard lock(mAlarmsMutex);
            // Another run may have started since and put its own ticket here; that one must stay.
            if (mRunning == ticket) mRunning.reset();
        }
        // Takes the alarm out of mAlarms for good. Without a match the run is still reported, just
        // without alarm id, detection time and incident.
        if (const std::optional<AlarmEvent> alarm = TakeAlarm(ticket, loop)) {
            event.alarmId = AlarmId(*alarm);
            event.detected = alarm->time;
            event.incidentId = alarm->incidentId;
        }
        if (!runLogPath.empty()) {
            event.runLog = std::filesystem::path(runLogPath).filename().string();
            // Counts only as the sender wrote them; a log without its result line tells none.
            if (const std::optional<SmsCounts> counts = ReadRunResult(runLogPath)) {
                event.confirmed = counts->confirmed;
                event.due = counts->due;
            }
        }
        if (mMqtt) mMqtt->PublishRun(event);
        if (mWebhooks) mWebhooks->SendRun(event);
        if (exitCode == kSenderAllConfirmed) {
            // Faults are matched by exact bytes and the subject is looked up in UTF-8, so the
            // CP1252 loop name is converted first.
            const std::string name = Cp1252ToUtf8(loop);
            const std::string sentence = "Schleife '" + name + "': alle SMS best\xC3\xA4tigt.";
            Clear(kFaultSms, name, sentence);
            Clear(kFaultSender, name, sentence);
        }
    }

    void CaptureState(bool listening) override {
        std::lock_guard lock(mStatusMutex);
        // Repeating the same state must not touch downSince, which during an outage keeps the
        // moment listening stopped.
        if (mStatus.listening == listening) return;
        mStatus.listening = listening;
        mStatus.downSince = listening ? std::nullopt : std::optional(WallClock::now());
        PushStatus();
    }

    void Fault(const std::string& kind, const std::string& subject,
               const std::string& sentence) override {
        FaultEvent event{kind, subject, sentence, WallClock::now(), mHost};
        event.alarmId = AlarmOfFault(kind);
        if (mMqtt) mMqtt->PublishFault(event);
        if (mWebhooks) mWebhooks->SendFault(event);
        // An all-clear is published like a fault, but closes the open entry instead of adding one.
        // Clear locks mStatusMutex itself, so this must come before the lock below.
        if (IsAllClearSentence(sentence)) {
            Clear(kind, subject, sentence);
            return;
        }
        std::lock_guard lock(mStatusMutex);
        std::vector<OpenFault>& open = mStatus.faults;
        // A repeated fault moves to the back with its new time. The front is therefore the one
        // longest without news, and a 21st entry pushes that one out.
        std::erase_if(open, [&](const OpenFault& f) { return Same(f, kind, subject); });
        open.push_back({kind, subject, sentence, event.time});
        if (open.size() > kMaxOpenFaults) open.erase(open.begin());
        PushStatus();
    }

    void FaultCleared(const std::string& kind, const std::string& subject,
                      const std::string& sentence) override {
        Clear(kind, subject, sentence);
    }

    void InputLevel(const InputLevelStatus& level) override {
        std::lock_guard lock(mStatusMutex);
        mStatus.input = level;
        PushStatus();
    }

    void ModemState(const std::vector<ModemStatus>& modems) override {
        std::lock_guard lock(mStatusMutex);
        mStatus.modems = modems;
        PushStatus();
    }

    void TestAlarm(const TestAlarmOutcome& outcome) override {
        if (mMqtt) mMqtt->PublishTestAlarm(outcome, mHost);
        // Before the lock below: Clear takes the same non-recursive mutex.
        if (outcome.heard) Clear(kFaultTestAlarm, outcome.loop, outcome.sentence);
        std::lock_guard lock(mStatusMutex);
        mStatus.lastTestAlarm = outcome;
        PushStatus();
    }

    void IncidentChanged(const IncidentStatus& incident) override {
        if (mMqtt) mMqtt->PublishIncident(incident, mHost);
        if (mWebhooks) mWebhooks->SendIncident(incident, mHost);
    }

    void ReplyReceived(const ReplyStatus& reply) override {
        if (mMqtt) mMqtt->PublishReply(reply, mHost);
        if (mWebhooks) mWebhooks->SendReply(reply, mHost);
    }

    void Recording(const RecordingOutcome& recording) override {
        // Without a gate the recording is forwarded at once. A standby passes on what Offer
        // releases now; SenderWanted does the same with what Decided releases.
        if (mGate) {
            Release(mStandbyRecordings.Offer(recording));
        } else {
            Forward(recording);
        }
    }

private:
    std::optional<std::string> ReadKey(const std::string& file, bool standby) {
        std::string problem;
        if (std::optional<std::string> key = ReadHmacKeyFile(file, problem)) return key;
        if (mJournal) {
            mJournal("MQTT: " + problem +
                     (standby ? " Bis dahin glaubt der Zweitempfänger keiner Meldung des "
                                "Hauptempfängers und sendet jede Alarmierung selbst."
                              : " Bis dahin gehen die Meldungen unsigniert hinaus; ein "
                                "Zweitempfänger mit Schlüssel sendet dann jede Alarmierung "
                                "selbst."));
        }
        // For a standby the empty but present key still makes the gate call RequireSignatures;
        // nullopt would leave that out. Any other role gets nullopt, so mKey stays empty.
        return standby ? std::optional<std::string>("") : std::nullopt;
    }

    // A fault of the sender or a modem while an alarm is on is that alarm's: a standby learns
    // from it that this receiver may not deliver. The running alarm, else the newest waiting.
    std::string AlarmOfFault(const std::string& kind) {
        if (kind != kFaultSender && kind != kFaultSms && kind != kFaultModem) return {};
        std::lock_guard lock(mAlarmsMutex);
        if (mRunning) {
            const auto running = mAlarms.find(*mRunning);
            if (running != mAlarms.end()) return AlarmId(running->second);
        }
        // The map is ordered by ticket, so the last entry is the highest number. With 4 and 6
        // waiting and 4 running the answer is the id of 4; with none running it is that of 6.
        return mAlarms.empty() ? std::string() : AlarmId(mAlarms.rbegin()->second);
    }

    void ClockMeasured() {
        const std::optional<std::int64_t> difference = mGate->ClockDifferenceMs();
        std::lock_guard lock(mStatusMutex);
        // Runs after each message fed to the gate; an unchanged difference must not push the
        // status every time.
        if (mStatus.primaryClockDifferenceMs == difference) return;
        mStatus.primaryClockDifferenceMs = difference;
        PushStatus();
    }

    // A fault of one kind and subject is open once: a new sentence replaces the old one. The
    // status stays small even when faults nobody clears pile up.
    static constexpr std::size_t kMaxOpenFaults = 20;

    static bool Same(const OpenFault& fault, const std::string& kind, const std::string& subject) {
        return fault.kind == kind && fault.subject == subject;
    }

    // Does nothing when no such fault is open, so callers may report every success. Matching
    // faults are moved out and the status is pushed under the lock; the clear events go out after
    // it, to MQTT only.
    void Clear(const std::string& kind, const std::string& subject, const std::string& sentence) {
        std::vector<OpenFault> cleared;
        {
            std::lock_guard lock(mStatusMutex);
            std::vector<OpenFault>& open = mStatus.faults;
            for (auto it = open.begin(); it != open.end();) {
                if (!Same(*it, kind, subject)) {
                    ++it;
                    continue;
                }
                cleared.push_back(std::move(*it));
                it = open.erase(it);
            }
            if (cleared.empty()) return;
            PushStatus();
        }
        for (OpenFault& fault : cleared) {
            if (mMqtt) mMqtt->PublishCleared({std::move(fault), sentence, WallClock::now(), mHost});
        }
    }

    void Forward(const RecordingOutcome& recording) {
        const std::string loop = Cp1252ToUtf8(recording.loop);
        Clear(kFaultRecording, loop, "Mitschnitt der Alarmierung " + loop + " gespeichert.");
        if (mMqtt) mMqtt->PublishRecording(recording, mHost);
        if (mWebhooks) mWebhooks->SendRecording(recording, mHost);
    }

    void Release(const StandbyRecordings::Released& released) {
        for (const RecordingOutcome& recording : released.forward) Forward(recording);
        for (const RecordingOutcome& recording : released.dropped) {
            if (mJournal) {
                mJournal("Mitschnitt der Alarmierung " + Cp1252ToUtf8(recording.loop) +
                         " nicht weitergeleitet: die SMS hat der Hauptempfänger gesendet, er "
                         "leitet seinen Mitschnitt weiter.");
            }
        }
    }

    // Gives an alarm out once: a second call for the ticket finds nothing. A different loop leaves
    // the entry in place.
    std::optional<AlarmEvent> TakeAlarm(int ticket, const std::string& loop) {
        std::lock_guard lock(mAlarmsMutex);
        const auto known = mAlarms.find(ticket);
        if (known == mAlarms.end() || known->second.loop != loop) return std::nullopt;
        AlarmEvent alarm = known->second;
        mAlarms.erase(known);
        return alarm;
    }

    // Call with mStatusMutex held: the whole of mStatus is handed over, and holding it keeps
    // states in the order they changed.
    void PushStatus() {
        if (mMqtt) mMqtt->SetStatus(mStatus);
    }

    void StartMqtt(const MqttSettings& mqtt) {
        MqttSettings settings = mqtt;
        settings.signingKey = mKey;
        MqttCallbacks callbacks;
        callbacks.journal = mJournal;
        callbacks.dropped = [journal = mJournal](std::size_t dropped, std::size_t total) {
            if (journal) {
                journal("MQTT: Warteschlange voll, " + std::to_string(dropped) +
                        " älteste Nachricht(en) verworfen (insgesamt " + std::to_string(total) +
                        ")");
            }
        };
        const std::string replySet = TopicPrefix(mqtt) + "/reply/set";
        if (mBrokerReply) settings.subscriptions.push_back(replySet);
        StandbyGate* gate = mGate.get();
        const std::string primary = mqtt.primaryPrefix;
        if (gate != nullptr) {
            for (const char* leaf : {"/alarm", "/progress", "/run", "/fault", "/status"}) {
                settings.subscriptions.push_back(primary + leaf);
            }
            callbacks.connection = [gate](bool connected) {
                gate->Feed([&](StandbyDecision& d) { return d.BrokerConnected(connected); });
            };
        }
        callbacks.message = [this, gate, primary, replySet](const std::string& topic,
                                                            const std::string& payload,
                                                            bool retained) {
            if (topic == replySet) {
                // A retained reply would count again at every new connection.
                if (retained) {
                    if (mJournal) {
                        mJournal("Rückmeldung vom Broker nicht gezählt: " + replySet +
                                 " ist als gespeicherte (retained) Nachricht gekommen");
                    }
                } else if (mBrokerReply) {
                    mBrokerReply(payload);
                }
                return;
            }
            if (gate == nullptr) return;
            gate->Feed([&](StandbyDecision& d) {
                return d.PrimaryMessage(primary, topic, payload, retained);
            });
            // After Feed, because the message just handled may have changed the measured
            // difference.
            ClockMeasured();
        };
        mMqtt = std::make_unique<MqttPublisher>(settings, callbacks);
    }

    void StartWebhooks(const std::vector<WebhookOutputSettings>& hooks) {
        std::vector<WebhookTarget> targets;
        for (const WebhookOutputSettings& hook : hooks) targets.push_back(ToWebhookTarget(hook));
        mWebhooks = std::make_unique<WebhookSender>(std::move(targets), WebhookTiming{}, mJournal);
    }

    JournalSink mJournal;
    BrokerReplySink mBrokerReply;
    std::string mHost;
    // Alarms whose run has not ended yet, by ticket: their ids go with the run's events.
    std::mutex mAlarmsMutex;
    // An entry lives from AlarmRaised until TakeAlarm, called on silence, on a standby's refusal
    // or at the run's end.
    std::map<int, AlarmEvent> mAlarms;
    std::map<int, SirenSignal> mSignals;     // told right before their alarm
    std::map<int, std::string> mIncidentOf;  // told before AlarmRaised
    std::optional<int> mRunning;             // the ticket whose sender runs
    std::string mKey;                        // hmac_key_file's key; empty: nothing signed
    std::mutex mStatusMutex;
    StatusEvent mStatus;
    // The gate outlives the publisher that feeds it: members are destroyed in reverse order.
    std::unique_ptr<StandbyGate> mGate;
    StandbyRecordings mStandbyRecordings;  // a standby's only
    std::unique_ptr<MqttPublisher> mMqtt;
    std::unique_ptr<WebhookSender> mWebhooks;
};

}  // namespace

WebhookTarget ToWebhookTarget(const WebhookOutputSettings& hook) {
    WebhookTarget target;
    target.url = hook.url;
    // Drops whatever a new target starts with, so only configured words count. Words
    // ParseWebhookEvent does not know are skipped, and with none left the set is empty.
    target.events.clear();
    for (const std::string& word : hook.events) {
        if (const auto kind = ParseWebhookEvent(word)) target.events.insert(*kind);
    }
    target.headers = hook.headers;
    target.tokenFile = hook.tokenFile;
    target.caFile = hook.caFile;
    target.attachRecording = hook.attachRecording;
    return target;
}

std::shared_ptr<AlarmOutputs> MakeMonitorOutputs(const OutputSettings& settings,
                                                 JournalSink journal, BrokerReplySink brokerReply) {
    // With neither output there is no object at all, so callers must be ready for a null pointer.
    if (!settings.mqtt.enabled && settings.webhooks.empty()) return nullptr;
    return std::make_shared<MonitorOutputs>(settings, std::move(journal), std::move(brokerReply));
}

}  // namespace pagora
