#include "outputs/StandbyDecision.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/Cp1252.h"

namespace pagora {

namespace {

std::string Seconds(std::int64_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

StandbyDecision::StandbyDecision(StandbyClock& clock, StandbyTimes times)
    : mClock(clock), mTimes(times) {}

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
    mWatches.clear();
    return verdicts;
}

void StandbyDecision::Forget(std::int64_t nowMs) {
    std::erase_if(mPrimaryAlarms,
                  [&](const Heard& heard) { return nowMs - heard.atMs > mTimes.primaryWindowMs; });
}

std::vector<StandbyVerdict> StandbyDecision::OwnAlarm(std::uint64_t alarmId,
                                                      const std::string& loop) {
    const std::int64_t now = mClock.NowMs();
    Forget(now);
    Watch watch{alarmId, loop, Stage::AwaitPrimaryAlarm, now + mTimes.primaryWindowMs};
    if (!mBroker) {
        return {Decide(watch, StandbyAction::Send, "keine Verbindung zum Broker")};
    }
    if (mPrimaryOnline == false) {
        return {Decide(watch, StandbyAction::Send, "der Hauptempfänger ist offline")};
    }
    const bool heard = std::any_of(mPrimaryAlarms.begin(), mPrimaryAlarms.end(),
                                   [&](const Heard& h) { return h.loop == loop; });
    if (heard) {
        watch.stage = Stage::AwaitPrimaryRun;
        watch.deadlineMs = now + mTimes.primaryRunLimitMs;
        mWatches.push_back(watch);
        return {Decide(watch, StandbyAction::Wait,
                       "der Hauptempfänger hat sie gemeldet; sein Ergebnis steht aus")};
    }
    mWatches.push_back(watch);
    return {Decide(
        watch, StandbyAction::Wait,
        "bis zu " + Seconds(mTimes.primaryWindowMs) + " auf die Meldung des Hauptempfängers")};
}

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

std::vector<StandbyVerdict> StandbyDecision::PrimaryAlarm(const std::string& loop) {
    const std::int64_t now = mClock.NowMs();
    Forget(now);
    mPrimaryAlarms.push_back({loop, now});
    std::vector<StandbyVerdict> verdicts;
    for (Watch& watch : mWatches) {
        if (watch.loop == loop && watch.stage == Stage::AwaitPrimaryAlarm) {
            watch.stage = Stage::AwaitPrimaryRun;
            watch.deadlineMs = now + mTimes.primaryRunLimitMs;
            verdicts.push_back(
                Decide(watch, StandbyAction::Wait,
                       "der Hauptempfänger hat sie gemeldet; sein Ergebnis steht aus"));
        }
    }
    return verdicts;
}

std::vector<StandbyVerdict> StandbyDecision::PrimaryRun(const std::string& loop,
                                                        bool allConfirmed) {
    std::vector<StandbyVerdict> verdicts;
    std::erase_if(mWatches, [&](const Watch& watch) {
        if (watch.loop != loop || watch.stage != Stage::AwaitPrimaryRun) return false;
        verdicts.push_back(
            allConfirmed
                ? Decide(watch, StandbyAction::Skip, "der Hauptempfänger hat alle SMS bestätigt")
                : Decide(watch, StandbyAction::Send, "der Hauptempfänger meldet unbestätigte SMS"));
        return true;
    });
    return verdicts;
}

std::vector<StandbyVerdict> StandbyDecision::Tick() {
    const std::int64_t now = mClock.NowMs();
    Forget(now);
    std::vector<StandbyVerdict> verdicts;
    std::erase_if(mWatches, [&](const Watch& watch) {
        if (now < watch.deadlineMs) return false;
        if (watch.stage == Stage::AwaitPrimaryAlarm) {
            verdicts.push_back(Decide(watch, StandbyAction::Send,
                                      "der Hauptempfänger hat sie nicht binnen " +
                                          Seconds(mTimes.primaryWindowMs) + " gemeldet"));
        } else {
            verdicts.push_back(Decide(watch, StandbyAction::Skip,
                                      "vom Hauptempfänger kam binnen " +
                                          Seconds(mTimes.primaryRunLimitMs) + " kein Ergebnis"));
        }
        return true;
    });
    return verdicts;
}

std::optional<std::int64_t> StandbyDecision::NextDeadlineMs() const {
    std::optional<std::int64_t> next;
    for (const Watch& watch : mWatches) {
        if (!next || watch.deadlineMs < *next) next = watch.deadlineMs;
    }
    return next;
}

std::vector<StandbyVerdict> StandbyDecision::PrimaryMessage(const std::string& primaryPrefix,
                                                            const std::string& topic,
                                                            const std::string& payload) {
    if (topic.size() <= primaryPrefix.size() + 1 ||
        topic.compare(0, primaryPrefix.size(), primaryPrefix) != 0 ||
        topic[primaryPrefix.size()] != '/') {
        return {};
    }
    const std::string leaf = topic.substr(primaryPrefix.size() + 1);
    const nlohmann::json body = nlohmann::json::parse(payload, nullptr, false);
    if (!body.is_object()) return {};
    if (leaf == "status") {
        const auto state = body.find("state");
        if (state == body.end() || !state->is_string()) return {};
        return PrimaryStatus(*state == "online");
    }
    const auto loopField = body.find("loop");
    if (loopField == body.end() || !loopField->is_string()) return {};
    const auto loop = Utf8ToCp1252(loopField->get<std::string>());
    if (!loop) return {};
    if (leaf == "alarm") return PrimaryAlarm(*loop);
    if (leaf == "run") {
        const auto all = body.find("all_confirmed");
        return PrimaryRun(*loop, all != body.end() && all->is_boolean() && all->get<bool>());
    }
    return {};
}

}  // namespace pagora
