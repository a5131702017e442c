/*
 * Decides for each alarm this standby detects whether its own sender starts, waits or stays idle,
 * judging by what the primary tells over the broker. OwnAlarm opens a watch unless the case is
 * settled at once; PrimaryMessage filters the broker's messages and passes them to the Primary...
 * methods, which record them and let Settle choose the next stage and deadline. Tick turns overdue
 * watches into Send, so silence ends in sending. Watches, heard primary alarms and the primary's
 * current run are shared state: a claimed primary alarm and its watch must go together.
 */
#include "outputs/StandbyDecision.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/Cp1252.h"
#include "outputs/EventSignature.h"

namespace pagora {

namespace {

// Whole seconds, cut off and not rounded: 1999 ms reads "1 s". Minutes does the same with 60000.
std::string Seconds(std::int64_t ms) { return std::to_string(ms / 1000) + " s"; }

std::string Minutes(std::int64_t ms) { return std::to_string(ms / 60000) + " min"; }

// Tenths of seconds, for the clock difference.
std::string SecondsTenths(std::int64_t ms) {
    // Rounds to the nearest tenth and drops the sign, which the caller puts into words: -1250
    // becomes (1250 + 50) / 100 = 13, so "1,3 s".
    const std::int64_t tenths = (std::llabs(ms) + 50) / 100;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " s";
}

const char* const kAwaitRun = "der Hauptempfänger hat sie gemeldet; sein Ergebnis steht aus";

// Checks the type before get, which would throw on a field that is not a string; a missing and a
// mistyped field look the same to the caller. Number does likewise and refuses fractions, even
// 5.0.
std::optional<std::string> Text(const nlohmann::json& body, const char* key) {
    const auto field = body.find(key);
    if (field == body.end() || !field->is_string()) return std::nullopt;
    return field->get<std::string>();
}

std::optional<std::int64_t> Number(const nlohmann::json& body, const char* key) {
    const auto field = body.find(key);
    if (field == body.end() || !field->is_number_integer()) return std::nullopt;
    return field->get<std::int64_t>();
}

std::string FaultReason(const std::string& kind) {
    return kind == "modem" ? "der Hauptempfänger meldet eine Störung seines Modems"
                           : "der Hauptempfänger meldet eine Störung seines Senders";
}

}  // namespace

StandbyDecision::StandbyDecision(StandbyClock& clock, StandbyTimes times)
    : mClock(clock), mTimes(times) {}

void StandbyDecision::SetOwnHost(const std::string& host) { mOwnHost = host; }

// An empty key does not turn the check off: PrimaryMessage then counts every message that needs a
// signature as wrongly signed, which leaves the status as the one message that still has an
// effect.
void StandbyDecision::RequireSignatures(const std::string& key) {
    mSigned = true;
    mKey = key;
}

// Words the verdict and changes nothing; removing or keeping the watch is the caller's part. The
// verdict carries the loop in its Windows-1252 bytes, its text carries it as UTF-8.
StandbyVerdict StandbyDecision::Decide(const Watch& watch, StandbyAction action,
                                       const std::string& why) const {
    std::string what;
    switch (action) {
        case StandbyAction::Send:
            what = "eigener Versand startet";
            break;
        case StandbyAction::Wait:
            what = "eigener Versand wartet";
            break;
        case StandbyAction::Skip:
            what = "kein eigener Versand";
            break;
    }
    return {watch.alarmId, watch.loop, action,
            "Zweitempfänger: Schleife " + Cp1252ToUtf8(watch.loop) + ": " + what + ", " + why};
}

std::vector<StandbyVerdict> StandbyDecision::SendAll(const std::string& why) {
    std::vector<StandbyVerdict> verdicts;
    for (const Watch& watch : mWatches) {
        verdicts.push_back(Decide(watch, StandbyAction::Send, why));
        // A watch at this stage has claimed no primary alarm. For the others the claimed entry
        // must go here, because Forget does not age out claimed entries.
        if (watch.stage == Stage::AwaitPrimaryAlarm) continue;
        std::erase_if(mPrimaryAlarms,
                      [&](const Heard& heard) { return heard.id == watch.primaryId; });
    }
    mWatches.clear();
    return verdicts;
}

// The latest moment the primary's current run can still be on. Its limit comes from a message, so
// it is held between 0 and our own maximum: with a start at 1000, a told limit of 9000000, a
// maximum of 600000 and a grace of 5000, the end is 606000.
std::int64_t StandbyDecision::RunEndMs(const Busy& busy) const {
    return busy.startedAtMs + std::clamp<std::int64_t>(busy.limitMs, 0, mTimes.primaryRunLimitMs) +
           mTimes.runGraceMs;
}

void StandbyDecision::Forget(std::int64_t nowMs) {
    if (mBusy && nowMs > RunEndMs(*mBusy)) mBusy.reset();
    // A claimed entry stays whatever its age, since Follow and Requeue look it up for the watch
    // that claimed it.
    std::erase_if(mPrimaryAlarms, [&](const Heard& heard) {
        return !heard.claimed && nowMs - heard.atMs > mTimes.staleMs;
    });
    // Entries are appended as they are detected, so the oldest is in front and the loop can stop
    // at the first one young enough.
    while (!mOwnAlarms.empty() && nowMs - mOwnAlarms.front().atMs > mTimes.staleMs) {
        mOwnAlarms.pop_front();
    }
}

void StandbyDecision::Note(const std::string& kind, const std::string& text) {
    // A flood of one kind (a misconfigured pair, a forger) is one line now and then.
    const std::int64_t now = mClock.NowMs();
    for (auto& [noted, at] : mNoted) {
        if (noted != kind) continue;
        // A suppressed note leaves the time untouched, so a steady stream still gives one line per
        // pause. If it were moved here, a stream without gaps would stay silent after its first
        // line.
        if (now - at < mTimes.notePauseMs) return;
        at = now;
        mNotes.push_back(text);
        return;
    }
    mNoted.emplace_back(kind, now);
    mNotes.push_back(text);
}

std::vector<std::string> StandbyDecision::TakeNotes() {
    // Hands over the collected notes and leaves none behind. The times in mNoted stay, so a kind's
    // pause goes on after its text was taken.
    std::vector<std::string> notes;
    notes.swap(mNotes);
    return notes;
}

bool StandbyDecision::Echoed(const std::string& id, const std::string& host) const {
    // The colon is part of the comparison so that host "pc1" does not take "pc10:..." for its own.
    // With no own host set, just the ids of recent own alarms can tell an echo.
    if (!mOwnHost.empty() &&
        (host == mOwnHost || id.compare(0, mOwnHost.size() + 1, mOwnHost + ":") == 0)) {
        return true;
    }
    return !id.empty() && std::any_of(mOwnAlarms.begin(), mOwnAlarms.end(),
                                      [&](const Own& own) { return own.eventId == id; });
}

// Pairs the alarms by when each reached this process, both on our own clock, because the detection
// times are the very thing being compared. Each own alarm is measured once. A primary time of
// 103200 against our 100000 gives 3200, worded as "3,2 s vor"; a negative difference reads "nach".
void StandbyDecision::CompareClocks(Own& own, const Heard& heard) {
    // Both detected the same tones at nearly the same moment, whatever their clocks say.
    if (own.measured || own.loop != heard.loop ||
        std::llabs(own.atMs - heard.atMs) > mTimes.primaryWindowMs) {
        return;
    }
    own.measured = true;
    const std::int64_t difference = heard.detectedMs - own.detectedMs;
    mClockDifferenceMs = difference;
    if (std::llabs(difference) <= mTimes.clockWarningMs) return;
    Note("clock", "Zweitempfänger: Warnung: die Uhr des Hauptempfängers geht " +
                      SecondsTenths(difference) + (difference > 0 ? " vor" : " nach") +
                      " (Alarm der Schleife " + Cp1252ToUtf8(own.loop) + "); über " +
                      Seconds(mTimes.primaryWindowMs) +
                      " erkennt der Zweitempfänger die Alarme des Hauptempfängers nicht mehr und "
                      "sendet jeden selbst: bitte auf beiden Rechnern die Zeit abgleichen lassen "
                      "(timedatectl set-ntp true).");
}

// Pairs one own alarm with one primary alarm of the same loop whose detection times, each from its
// machine's clock, differ by no more than the window, the limit included. The claim keeps a second
// alarm of that loop from being answered by the same primary alarm.
bool StandbyDecision::Match(Watch& watch, Heard& heard, std::int64_t nowMs) const {
    if (heard.claimed || watch.stage != Stage::AwaitPrimaryAlarm || heard.loop != watch.loop ||
        std::llabs(heard.detectedMs - watch.detectedMs) > mTimes.primaryWindowMs) {
        return false;
    }
    heard.claimed = true;
    watch.primaryId = heard.id;
    watch.claimedMs = nowMs;
    // Fixed once at the claim. Settle may move the deadline again and again as messages come in,
    // but never past this cap.
    watch.runCapMs = nowMs + mTimes.primaryRunLimitMs;
    return true;
}

// Derives stage and deadline afresh from all that was heard, so it can be called again after any
// change. It removes nothing: on Send or Skip the caller must drop both the watch and the heard
// alarm. The order counts when the primary's messages came before our own detection: a fault
// outweighs a result, and a result outweighs a run in progress.
StandbyVerdict StandbyDecision::Settle(Watch& watch, const Heard& heard) const {
    if (!heard.fault.empty()) return Decide(watch, StandbyAction::Send, FaultReason(heard.fault));
    if (heard.allConfirmed) {
        return *heard.allConfirmed
                   ? Decide(watch, StandbyAction::Skip, "der Hauptempfänger hat alle SMS bestätigt")
                   : Decide(watch, StandbyAction::Send,
                            "der Hauptempfänger meldet unbestätigte SMS");
    }
    std::string why;
    std::int64_t deadline = 0;
    if (heard.confirmed) {
        // The primary's own limit ends its run; past it (and a little grace) nothing comes.
        const std::int64_t limit =
            std::clamp<std::int64_t>(heard.limitMs, 0, mTimes.primaryRunLimitMs);
        watch.stage = Stage::AwaitResult;
        deadline = heard.startedAtMs.value_or(heard.atMs) + limit + mTimes.runGraceMs;
        why = "der Hauptempfänger hat eine SMS bestätigt; sein Ergebnis steht aus";
    } else if (heard.startedAtMs) {
        watch.stage = Stage::AwaitFirstSms;
        deadline = *heard.startedAtMs + mTimes.firstSmsMs;
        why = "der Sender des Hauptempfängers läuft; bis zu " + Seconds(mTimes.firstSmsMs) +
              " auf seine erste bestätigte SMS";
    } else {
        watch.stage = Stage::AwaitRunStart;
        // The wait for a start counts from the later of the announcement and the end of the last
        // run. Announced at 10000, with a run ended at 40000 and 15000 allowed, the start is due
        // by 55000.
        deadline = std::max(heard.atMs, mRunEndedMs.value_or(heard.atMs)) + mTimes.runStartMs;
        why = kAwaitRun;
        // A failed run in front gives no extra time, so the deadline falls back to the plain one,
        // which may already have passed. Otherwise the run in front may take until its first SMS
        // is due, or until its end once it has one confirmed.
        if (mBusy && mBusy->id != heard.id && !mBusy->failed) {
            // Its turn comes after the run that is on, as long as that one delivers.
            deadline =
                std::max(deadline, mBusy->confirmed ? RunEndMs(*mBusy)
                                                    : mBusy->startedAtMs + mTimes.firstSmsMs);
            why =
                "der Hauptempfänger hat sie gemeldet; sein Sender arbeitet noch eine frühere "
                "Alarmierung ab";
        }
    }
    watch.deadlineMs = std::min(watch.runCapMs, deadline);
    return Decide(watch, StandbyAction::Wait, why);
}

StandbyDecision::Heard* StandbyDecision::FindHeard(const std::string& id) {
    const auto found = std::find_if(mPrimaryAlarms.begin(), mPrimaryAlarms.end(),
                                    [&](const Heard& heard) { return heard.id == id; });
    return found == mPrimaryAlarms.end() ? nullptr : &*found;
}

// Settles anew the watch that claimed this primary alarm, after something about it was recorded.
// An id not known here, or not yet claimed by a watch, gives no verdict.
std::vector<StandbyVerdict> StandbyDecision::Follow(const std::string& id) {
    const Heard* heard = FindHeard(id);
    if (heard == nullptr) return {};
    std::vector<StandbyVerdict> verdicts;
    bool settled = false;
    std::erase_if(mWatches, [&](Watch& watch) {
        if (watch.stage == Stage::AwaitPrimaryAlarm || watch.primaryId != id) return false;
        const Stage before = watch.stage;
        // Stage and deadline are changed in the watch by this call, even if the verdict is then
        // dropped as no news.
        StandbyVerdict verdict = Settle(watch, *heard);
        const bool done = verdict.action != StandbyAction::Wait;
        // A step that changes nothing (a resend after a reconnect) is no news for the journal.
        if (done || watch.stage != before) verdicts.push_back(std::move(verdict));
        settled = settled || done;
        return done;
    });
    // Waits until the loop is over because `heard` points into this container and Settle reads it
    // there.
    if (settled) std::erase_if(mPrimaryAlarms, [&](const Heard& h) { return h.id == id; });
    return verdicts;
}

std::vector<StandbyVerdict> StandbyDecision::OwnAlarm(std::uint64_t alarmId,
                                                      const std::string& loop,
                                                      std::int64_t detectedMs,
                                                      const std::string& eventId) {
    const std::int64_t now = mClock.NowMs();
    Forget(now);
    // Recorded before any early return, so that echoes of this alarm are recognised and the clocks
    // compared even when our sender starts at once.
    mOwnAlarms.push_back({loop, detectedMs, now, eventId, false});
    for (const Heard& heard : mPrimaryAlarms) CompareClocks(mOwnAlarms.back(), heard);
    Watch watch;
    watch.alarmId = alarmId;
    watch.loop = loop;
    watch.detectedMs = detectedMs;
    watch.deadlineMs = now + mTimes.primaryWindowMs;
    // These two answers are final: the watch is not stored, and no later message or Tick speaks of
    // this alarm again.
    if (!mBroker) {
        return {Decide(watch, StandbyAction::Send, "keine Verbindung zum Broker")};
    }
    if (mPrimaryOnline == false) {
        return {Decide(watch, StandbyAction::Send, "der Hauptempfänger ist offline")};
    }
    // The primary may have been quicker, with its alarm and even its result already here.
    for (Heard& heard : mPrimaryAlarms) {
        if (Match(watch, heard, now)) {
            StandbyVerdict verdict = Settle(watch, heard);
            if (verdict.action == StandbyAction::Wait) {
                // Stored after Settle, which wrote the stage and deadline into this local copy.
                mWatches.push_back(watch);
            } else {
                // Copied, since `heard` lies in the container being erased from and its id could
                // be moved away during the comparison.
                const std::string id = heard.id;
                std::erase_if(mPrimaryAlarms, [&](const Heard& h) { return h.id == id; });
            }
            return {verdict};
        }
    }
    mWatches.push_back(watch);
    return {Decide(
        watch, StandbyAction::Wait,
        "bis zu " + Seconds(mTimes.primaryWindowMs) + " auf die Meldung des Hauptempfängers")};
}

// A lost connection ends every watch with Send, as no answer could arrive any more. A regained one
// takes nothing back; it affects the alarms that follow.
std::vector<StandbyVerdict> StandbyDecision::BrokerConnected(bool connected) {
    mBroker = connected;
    if (connected) return {};
    return SendAll("die Verbindung zum Broker ist verloren");
}

std::vector<StandbyVerdict> StandbyDecision::PrimaryStatus(bool online) {
    mPrimaryOnline = online;
    if (online) return {};
    return SendAll("der Hauptempfänger ist offline");
}

std::vector<StandbyVerdict> StandbyDecision::PrimaryAlarm(const std::string& id,
                                                          const std::string& loop,
                                                          std::int64_t detectedMs) {
    const std::int64_t now = mClock.NowMs();
    Forget(now);
    // The same alarm told twice (a resend after a reconnect) is one alarm.
    if (id.empty() || FindHeard(id) != nullptr) return {};
    Heard fresh;
    fresh.id = id;
    fresh.loop = loop;
    fresh.detectedMs = detectedMs;
    fresh.atMs = now;
    // Kept even when no watch matches, for an own detection that comes later.
    mPrimaryAlarms.push_back(fresh);
    Heard& heard = mPrimaryAlarms.back();
    for (Own& own : mOwnAlarms) CompareClocks(own, heard);
    for (Watch& watch : mWatches) {
        // A fresh entry holds neither fault nor result, so Settle answers Wait here and nothing
        // has to be removed.
        if (Match(watch, heard, now)) return {Settle(watch, heard)};
    }
    return {};
}

// To be called after mBusy or mRunEndedMs changed, since the deadlines of alarms waiting for their
// run depend on both. Settle's verdicts are dropped because the wait itself is no news; Tick then
// sends those whose new deadline has already passed, as happens when the run in front fails.
std::vector<StandbyVerdict> StandbyDecision::Requeue() {
    for (Watch& watch : mWatches) {
        if (watch.stage != Stage::AwaitRunStart) continue;
        if (const Heard* heard = FindHeard(watch.primaryId)) Settle(watch, *heard);
    }
    return Tick();
}

namespace {

void Append(std::vector<StandbyVerdict>& to, std::vector<StandbyVerdict> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<StandbyVerdict> StandbyDecision::PrimaryRunStarted(const std::string& id,
                                                               std::int64_t limitMs) {
    const std::int64_t now = mClock.NowMs();
    std::vector<StandbyVerdict> verdicts;
    // The run occupies the primary's sender even if its alarm is unknown here, so it is noted
    // before the lookup. A repeated start keeps the first start time and cannot stretch the wait.
    if (!mBusy || mBusy->id != id) {
        mBusy = Busy{id, now, limitMs};
        Append(verdicts, Requeue());
    }
    // Looked up after Requeue, whose Tick may have erased this very entry. The other methods that
    // call Requeue keep the same order.
    Heard* heard = FindHeard(id);
    if (heard == nullptr || heard->startedAtMs) return verdicts;
    heard->startedAtMs = now;
    heard->limitMs = limitMs;
    Append(verdicts, Follow(id));
    return verdicts;
}

std::vector<StandbyVerdict> StandbyDecision::PrimaryConfirmed(const std::string& id) {
    std::vector<StandbyVerdict> verdicts;
    if (mBusy && mBusy->id == id && !mBusy->confirmed) {
        mBusy->confirmed = true;
        Append(verdicts, Requeue());
    }
    Heard* heard = FindHeard(id);
    if (heard == nullptr || heard->confirmed) return verdicts;
    heard->confirmed = true;
    // A confirmed SMS proves that the run is on; without a start message its time counts from now.
    if (!heard->startedAtMs) heard->startedAtMs = mClock.NowMs();
    Append(verdicts, Follow(id));
    return verdicts;
}

std::vector<StandbyVerdict> StandbyDecision::PrimaryFault(const std::string& id,
                                                          const std::string& kind) {
    // Only what keeps the primary from sending; a capture fault, say, does not.
    if (kind != "sender" && kind != "modem") return {};
    std::vector<StandbyVerdict> verdicts;
    if (mBusy && mBusy->id == id && !mBusy->failed) {
        mBusy->failed = true;  // the alarms behind it would meet the same modem
        Append(verdicts, Requeue());
    }
    Heard* heard = FindHeard(id);
    if (heard == nullptr || !heard->fault.empty()) return verdicts;
    heard->fault = kind;
    Append(verdicts, Follow(id));
    return verdicts;
}

std::vector<StandbyVerdict> StandbyDecision::PrimaryRun(const std::string& id, bool allConfirmed) {
    std::vector<StandbyVerdict> verdicts;
    // Cleared and timed before Requeue, so that the alarms behind this run get the full start time
    // from its end. A result for some other run leaves the queue as it is.
    if (mBusy && mBusy->id == id) {
        mBusy.reset();
        mRunEndedMs = mClock.NowMs();
        Append(verdicts, Requeue());
    }
    Heard* heard = FindHeard(id);
    if (heard == nullptr || heard->allConfirmed) return verdicts;
    heard->allConfirmed = allConfirmed;
    Append(verdicts, Follow(id));
    return verdicts;
}

// Sends each watch whose deadline is reached, the exact millisecond included. A caller with no
// message to pass on still has to call this when NextDeadlineMs comes due, or a silent primary
// would hold the alarm back.
std::vector<StandbyVerdict> StandbyDecision::Tick() {
    const std::int64_t now = mClock.NowMs();
    Forget(now);
    std::vector<StandbyVerdict> verdicts;
    std::erase_if(mWatches, [&](const Watch& watch) {
        if (now < watch.deadlineMs) return false;
        // No settled answer in time: an alarm is never left to a primary that does not say.
        std::string why;
        switch (watch.stage) {
            case Stage::AwaitPrimaryAlarm:
                why = "der Hauptempfänger hat sie nicht binnen " + Seconds(mTimes.primaryWindowMs) +
                      " gemeldet";
                break;
            case Stage::AwaitRunStart:
                // Forget has just dropped a run past its end, so the first wording is used while a
                // run in front still counts as on.
                why = mBusy && mBusy->id != watch.primaryId
                          ? "der Sender des Hauptempfängers stellt schon die frühere Alarmierung "
                            "nicht zu"
                          : "der Hauptempfänger hat seinen Sender nicht binnen " +
                                Seconds(mTimes.runStartMs) + " gestartet";
                break;
            case Stage::AwaitFirstSms:
                why = "der Hauptempfänger hat binnen " + Seconds(mTimes.firstSmsMs) +
                      " nach dem Start seines Senders keine SMS bestätigt";
                break;
            case Stage::AwaitResult:
                why = "vom Hauptempfänger kam binnen " + Minutes(now - watch.claimedMs) +
                      " kein Ergebnis";
                break;
        }
        verdicts.push_back(Decide(watch, StandbyAction::Send, why));
        if (watch.stage != Stage::AwaitPrimaryAlarm) {
            std::erase_if(mPrimaryAlarms,
                          [&](const Heard& heard) { return heard.id == watch.primaryId; });
        }
        return true;
    });
    return verdicts;
}

// Looks at all watches, since Settle moves deadlines and their order says nothing. The value is on
// the scale of the clock's NowMs and may already be past; nothing means no alarm is waiting.
std::optional<std::int64_t> StandbyDecision::NextDeadlineMs() const {
    std::optional<std::int64_t> next;
    for (const Watch& watch : mWatches) {
        if (!next || watch.deadlineMs < *next) next = watch.deadlineMs;
    }
    return next;
}

std::vector<StandbyVerdict> StandbyDecision::PrimaryMessage(const std::string& primaryPrefix,
                                                            const std::string& topic,
                                                            const std::string& payload,
                                                            bool retained) {
    // Demands the prefix, a slash and at least one more character. With prefix "a/b" the topic
    // "a/b2/alarm" fails at the '2'. The size test comes first because it makes the index in the
    // last test valid.
    if (payload.size() > kMaxPrimaryPayloadBytes || topic.size() <= primaryPrefix.size() + 1 ||
        topic.compare(0, primaryPrefix.size(), primaryPrefix) != 0 ||
        topic[primaryPrefix.size()] != '/') {
        return {};
    }
    const std::string leaf = topic.substr(primaryPrefix.size() + 1);
    // With exceptions off, broken JSON gives a discarded value, which is not an object and so ends
    // at the next line.
    const nlohmann::json body = nlohmann::json::parse(payload, nullptr, false);
    if (!body.is_object()) return {};
    const std::string host = Text(body, "host").value_or("");
    const std::string id = Text(body, "alarm_id").value_or("");
    // Comes before the status, or our own state under this topic would pass for the primary's.
    if (Echoed(id, host)) {
        Note("echo", "Zweitempfänger: eine Meldung unter " + topic +
                         " trägt den eigenen Rechnernamen oder die eigene Alarmkennung und zählt "
                         "nicht als Meldung des Hauptempfängers (eine Kopie der eigenen Meldung, "
                         "oder beide Rechner heißen gleich)");
        return {};
    }
    if (leaf == "status") {
        // Retained by design: a standby that connects learns the primary's state from it. It
        // is not signed (the last will is fixed hours before it may be sent), and it can only
        // make us send sooner, never hold us back.
        const auto state = Text(body, "state");
        if (!state) return {};
        // Any state other than "online" counts as offline and starts the waiting senders.
        return PrimaryStatus(*state == "online");
    }
    // A retained alarm or run is an old one, or planted: the primary sends neither retained.
    if (retained || id.empty()) return {};
    if (mSigned) {
        // The check gets the payload as received, not the parsed body, along with the topic's
        // leaf, and judges the age by the wall clock.
        const SignatureCheck check =
            mKey.empty()
                ? SignatureCheck::Wrong
                : CheckSignedEvent(mKey, leaf, payload, mClock.WallMs(), mTimes.signatureFreshMs);
        if (check != SignatureCheck::Valid) {
            const char* why = check == SignatureCheck::Missing ? "sie ist nicht signiert"
                              : check == SignatureCheck::Stale
                                  ? "ihre Signatur ist zu alt (gehen die Uhren auseinander?)"
                                  : "ihre Signatur passt nicht zum Schlüssel (hmac_key_file)";
            // The reason is part of the kind, so a stream of unsigned messages does not hide the
            // first one with a wrong key.
            Note(std::string("signature-") + why,
                 "Zweitempfänger: Meldung unter " + topic + " verworfen: " + why);
            return {};
        }
    }
    if (leaf == "alarm") {
        const auto loopText = Text(body, "loop");
        const auto detected = Number(body, "detected_ms");
        if (!loopText || !detected) return {};
        // Own loops are kept as Windows-1252, and Match compares bytes. A name that cannot be
        // converted could match none of them, so the message is dropped.
        const auto loop = Utf8ToCp1252(*loopText);
        if (!loop) return {};
        return PrimaryAlarm(id, *loop, *detected);
    }
    if (leaf == "progress") {
        const auto phase = Text(body, "phase");
        if (phase == "confirmed") return PrimaryConfirmed(id);
        const auto limit = Number(body, "limit_ms");
        // Without its limit a start is ignored, and the alarm goes on waiting under its earlier
        // deadline.
        if (phase != "started" || !limit) return {};
        return PrimaryRunStarted(id, *limit);
    }
    if (leaf == "fault") {
        const auto kind = Text(body, "kind");
        if (!kind) return {};
        return PrimaryFault(id, *kind);
    }
    if (leaf == "run") {
        const auto all = body.find("all_confirmed");
        // A missing or non-boolean field counts as not all confirmed, so an unclear result leads
        // to our own sending.
        return PrimaryRun(id, all != body.end() && all->is_boolean() && all->get<bool>());
    }
    return {};
}

}  // namespace pagora
