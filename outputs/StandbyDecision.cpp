/*
 * Decides for the standby's own alarms whether its sender starts, waits or stays off. Undecided
 * alarms sit in mWatches, the primary's reported alarms in mPrimaryAlarms; Match pairs one with
 * the other, whichever arrives first. PrimaryMessage turns broker messages into calls of the
 * Primary methods, and Tick settles what has passed its deadline, so the caller must run it by
 * NextDeadlineMs. Deadlines use the monotonic clock and detection times are Unix milliseconds; the
 * two scales must not be mixed.
 */
#include "outputs/StandbyDecision.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/Cp1252.h"

namespace pagora {

namespace {

std::string Seconds(std::int64_t ms) { return std::to_string(ms / 1000) + " s"; }

std::string Minutes(std::int64_t ms) { return std::to_string(ms / 60000) + " min"; }

const char* const kAwaitRun = "der Hauptempfänger hat sie gemeldet; sein Ergebnis steht aus";

// The type is checked first because get would throw on a mismatch; a foreign message must not
// raise an exception here.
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

}  // namespace

StandbyDecision::StandbyDecision(StandbyClock& clock, StandbyTimes times)
    : mClock(clock), mTimes(times) {}

// Builds the verdict and leaves the state alone: taking a settled alarm out of mWatches is up to
// the caller. The verdict's loop keeps its Windows-1252 bytes, while the sentence gets UTF-8.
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
    }
    // Without this a later Tick or run result would decide the same alarms a second time.
    mWatches.clear();
    return verdicts;
}

// Age counts from arrival here, not from detection: with staleMs 60000, an alarm heard at 1000 is
// kept at 61000 and goes at 61001. A claimed one stays, so that a resend of its id is still
// recognised while our alarm waits for the run.
void StandbyDecision::Forget(std::int64_t nowMs) {
    std::erase_if(mPrimaryAlarms, [&](const Heard& heard) {
        return !heard.claimed && nowMs - heard.atMs > mTimes.staleMs;
    });
}

// Changes both sides on success: the primary's alarm is used up and ours moves on to waiting for
// the run. The window includes its edge, so with 10000 ms a gap of 10000 matches and 10001 does
// not. The two times come from two machines, whose clocks must therefore agree well within the
// window.
bool StandbyDecision::Match(Watch& watch, Heard& heard, std::int64_t nowMs) const {
    if (heard.claimed || watch.stage != Stage::AwaitPrimaryAlarm || heard.loop != watch.loop ||
        std::llabs(heard.detectedMs - watch.detectedMs) > mTimes.primaryWindowMs) {
        return false;
    }
    heard.claimed = true;
    watch.stage = Stage::AwaitPrimaryRun;
    watch.primaryId = heard.id;
    watch.claimedMs = nowMs;
    watch.runCapMs = nowMs + mTimes.primaryRunLimitMs;
    watch.deadlineMs = watch.runCapMs;
    return true;
}

// Alarms that are sent at once are not put into mWatches, so no later call decides them again.
std::vector<StandbyVerdict> StandbyDecision::OwnAlarm(std::uint64_t alarmId,
                                                      const std::string& loop,
                                                      std::int64_t detectedMs) {
    const std::int64_t now = mClock.NowMs();
    Forget(now);
    Watch watch;
    watch.alarmId = alarmId;
    watch.loop = loop;
    watch.detectedMs = detectedMs;
    watch.deadlineMs = now + mTimes.primaryWindowMs;
    if (!mBroker) {
        return {Decide(watch, StandbyAction::Send, "keine Verbindung zum Broker")};
    }
    // True just for a primary known to be offline. Without a status so far the optional is empty,
    // and the alarm waits for the window like any other.
    if (mPrimaryOnline == false) {
        return {Decide(watch, StandbyAction::Send, "der Hauptempfänger ist offline")};
    }
    // The primary may have been quicker, its alarm arriving before our own.
    for (Heard& heard : mPrimaryAlarms) {
        if (Match(watch, heard, now)) {
            mWatches.push_back(watch);
            return {Decide(watch, StandbyAction::Wait, kAwaitRun)};
        }
    }
    mWatches.push_back(watch);
    return {Decide(
        watch, StandbyAction::Wait,
        "bis zu " + Seconds(mTimes.primaryWindowMs) + " auf die Meldung des Hauptempfängers")};
}

// Sending on a lost connection covers alarms already paired with the primary's as well, since the
// result could no longer reach us. A new connection decides nothing by itself.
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
    const bool known = std::any_of(mPrimaryAlarms.begin(), mPrimaryAlarms.end(),
                                   [&](const Heard& heard) { return heard.id == id; });
    if (id.empty() || known) return {};
    Heard heard{id, loop, detectedMs, now, false};
    std::vector<StandbyVerdict> verdicts;
    for (Watch& watch : mWatches) {
        if (Match(watch, heard, now)) {
            verdicts.push_back(Decide(watch, StandbyAction::Wait, kAwaitRun));
            // One alarm of the primary answers for one of ours; a second own alarm of the same
            // loop needs its own report.
            break;
        }
    }
    // Stored after the loop, since Match sets claimed on this local copy.
    mPrimaryAlarms.push_back(heard);
    return verdicts;
}

// Replaces the long first deadline by one that fits the announced run. Paired at 0 and started at
// 5000 with a limit of 600000, the alarm falls due at 5000 + 600000 + 60000 = 665000 instead of
// 3600000. The clamp takes out negative and huge limits, and runCapMs keeps repeated messages from
// pushing the deadline ever further.
std::vector<StandbyVerdict> StandbyDecision::PrimaryRunStarted(const std::string& id,
                                                               std::int64_t limitMs) {
    const std::int64_t now = mClock.NowMs();
    for (Watch& watch : mWatches) {
        if (watch.stage == Stage::AwaitPrimaryRun && watch.primaryId == id) {
            // The primary's own limit ends its run; past it (and a little grace) nothing comes.
            const std::int64_t limit =
                std::clamp<std::int64_t>(limitMs, 0, mTimes.primaryRunLimitMs);
            watch.deadlineMs = std::min(watch.runCapMs, now + limit + mTimes.runGraceMs);
        }
    }
    return {};
}

// An alarm not yet paired with this id is left waiting; the result counts for the exact alarm it
// names.
std::vector<StandbyVerdict> StandbyDecision::PrimaryRun(const std::string& id, bool allConfirmed) {
    std::vector<StandbyVerdict> verdicts;
    std::erase_if(mWatches, [&](const Watch& watch) {
        if (watch.stage != Stage::AwaitPrimaryRun || watch.primaryId != id) return false;
        verdicts.push_back(
            allConfirmed
                ? Decide(watch, StandbyAction::Skip, "der Hauptempfänger hat alle SMS bestätigt")
                : Decide(watch, StandbyAction::Send, "der Hauptempfänger meldet unbestätigte SMS"));
        return true;
    });
    std::erase_if(mPrimaryAlarms, [&](const Heard& heard) { return heard.id == id; });
    return verdicts;
}

std::vector<StandbyVerdict> StandbyDecision::Tick() {
    const std::int64_t now = mClock.NowMs();
    Forget(now);
    std::vector<StandbyVerdict> verdicts;
    std::erase_if(mWatches, [&](const Watch& watch) {
        // A deadline equal to now is due, so a caller that wakes exactly at NextDeadlineMs finds
        // its decision.
        if (now < watch.deadlineMs) return false;
        // No settled answer in time: an alarm is never left to a primary that does not say.
        if (watch.stage == Stage::AwaitPrimaryAlarm) {
            verdicts.push_back(Decide(watch, StandbyAction::Send,
                                      "der Hauptempfänger hat sie nicht binnen " +
                                          Seconds(mTimes.primaryWindowMs) + " gemeldet"));
        } else {
            // Shows the time really waited since the pairing, as the announced limit may have
            // shortened it: 665000 ms reads "11 min".
            verdicts.push_back(Decide(watch, StandbyAction::Send,
                                      "vom Hauptempfänger kam binnen " +
                                          Minutes(now - watch.claimedMs) + " kein Ergebnis"));
            std::erase_if(mPrimaryAlarms,
                          [&](const Heard& heard) { return heard.id == watch.primaryId; });
        }
        return true;
    });
    return verdicts;
}

// On the scale of mClock. Other calls add alarms and move deadlines, so ask again after each of
// them.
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
    // The size goes first, before anything is parsed. The length check also keeps the index below
    // in range, and the slash tells "a/b/run" from "a/bc/run" for the prefix "a/b".
    if (payload.size() > kMaxPrimaryPayloadBytes || topic.size() <= primaryPrefix.size() + 1 ||
        topic.compare(0, primaryPrefix.size(), primaryPrefix) != 0 ||
        topic[primaryPrefix.size()] != '/') {
        return {};
    }
    const std::string leaf = topic.substr(primaryPrefix.size() + 1);
    // With exceptions off, broken JSON yields a discarded value, which is no object and ends here.
    const nlohmann::json body = nlohmann::json::parse(payload, nullptr, false);
    if (!body.is_object()) return {};
    if (leaf == "status") {
        // Retained by design: a standby that connects learns the primary's state from it.
        const auto state = Text(body, "state");
        if (!state) return {};
        // A state other than "online" counts as offline and starts the waiting senders.
        return PrimaryStatus(*state == "online");
    }
    // A retained alarm or run is an old one, or planted: the primary sends neither retained.
    if (retained) return {};
    const auto id = Text(body, "alarm_id");
    if (!id || id->empty()) return {};
    if (leaf == "alarm") {
        const auto loopText = Text(body, "loop");
        const auto detected = Number(body, "detected_ms");
        if (!loopText || !detected) return {};
        // Match compares loop names byte for byte with ours, which are Windows-1252.
        const auto loop = Utf8ToCp1252(*loopText);
        if (!loop) return {};
        return PrimaryAlarm(*id, *loop, *detected);
    }
    if (leaf == "progress") {
        const auto limit = Number(body, "limit_ms");
        if (Text(body, "phase") != "started" || !limit) return {};
        return PrimaryRunStarted(*id, *limit);
    }
    if (leaf == "run") {
        const auto all = body.find("all_confirmed");
        // A missing or non-boolean field counts as not confirmed, so in doubt our sender runs.
        return PrimaryRun(*id, all != body.end() && all->is_boolean() && all->get<bool>());
    }
    return {};
}

}  // namespace pagora
