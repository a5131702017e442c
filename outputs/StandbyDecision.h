#pragma once
// Two receivers, one brigade, no double SMS. A standby monitor hears the same alarms as its
// primary and watches the primary on the broker. For each of its own alarms it decides whether
// to start its own sender: yes when the primary has not reported an alarm of that loop within
// 10 s of ours, when the primary's run for it left SMS unconfirmed, when the primary is
// offline, and whenever the broker cannot tell (an alarm must not depend on the network).
// Every decision comes with a German sentence for the journal.
//
// Pure logic with an injected clock; the caller serialises the calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pagora {

class StandbyClock {
public:
    virtual ~StandbyClock() = default;
    virtual std::int64_t NowMs() = 0;  // monotonic
};

enum class StandbyAction {
    Send,  // start our sender for this alarm now
    Wait,  // not yet; a later call decides
    Skip,  // the primary has done it; our sender stays off for this alarm
};

struct StandbyVerdict {
    std::uint64_t alarmId = 0;
    std::string loop;  // Windows-1252
    StandbyAction action = StandbyAction::Wait;
    std::string sentence;  // German, UTF-8
};

struct StandbyTimes {
    std::int64_t primaryWindowMs = 10000;      // the primary's alarm counts this close to ours
    std::int64_t primaryRunLimitMs = 3600000;  // how long we wait for the primary's result
};

class StandbyDecision {
public:
    explicit StandbyDecision(StandbyClock& clock, StandbyTimes times = {});

    // Our own alarm (alarmId chosen by the caller, unique).
    std::vector<StandbyVerdict> OwnAlarm(std::uint64_t alarmId, const std::string& loop);

    // What the broker says. Until the first BrokerConnected(true) there is no broker.
    std::vector<StandbyVerdict> BrokerConnected(bool connected);
    std::vector<StandbyVerdict> PrimaryStatus(bool online);
    std::vector<StandbyVerdict> PrimaryAlarm(const std::string& loop);
    std::vector<StandbyVerdict> PrimaryRun(const std::string& loop, bool allConfirmed);

    // Decisions whose time has come.
    std::vector<StandbyVerdict> Tick();
    // When Tick next has something to decide; nothing when no alarm is waiting.
    std::optional<std::int64_t> NextDeadlineMs() const;

    // A message from the primary's topics (<prefix>/alarm, /run, /status) as JSON text; other
    // topics and unreadable messages decide nothing.
    std::vector<StandbyVerdict> PrimaryMessage(const std::string& primaryPrefix,
                                               const std::string& topic,
                                               const std::string& payload);

private:
    enum class Stage { AwaitPrimaryAlarm, AwaitPrimaryRun };
    struct Watch {
        std::uint64_t alarmId;
        std::string loop;
        Stage stage;
        std::int64_t deadlineMs;
    };
    struct Heard {
        std::string loop;
        std::int64_t atMs;
    };

    StandbyVerdict Decide(const Watch& watch, StandbyAction action, const std::string& why) const;
    std::vector<StandbyVerdict> SendAll(const std::string& why);
    void Forget(std::int64_t nowMs);

    StandbyClock& mClock;
    StandbyTimes mTimes;
    bool mBroker = false;
    std::optional<bool> mPrimaryOnline;
    std::vector<Watch> mWatches;
    std::vector<Heard> mPrimaryAlarms;
};

}  // namespace pagora
