#pragma once
// Two receivers, one brigade, no double SMS. A standby monitor hears the same alarms as its
// primary and watches the primary on the broker. For each of its own alarms it decides whether
// to start its own sender, and it holds back only on a settled answer: the primary reported an
// alarm of that loop detected within 10 s of ours, and then the run for exactly that alarm (by
// its id) confirmed every SMS. Everything else sends: a primary that stays silent, a run with
// unconfirmed SMS, a primary offline, a broker that cannot tell, and any answer that does not
// come by the deadline (an alarm must not depend on the network, nor on a forged message).
// Retained alarm and run messages, oversized messages and events older than our alarm minus
// 60 s decide nothing. Every decision comes with a German sentence for the journal.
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
    std::int64_t staleMs = 60000;              // events this much older than our alarm are old
    std::int64_t primaryRunLimitMs = 3600000;  // longest wait for the primary's result
    std::int64_t runGraceMs = 60000;           // beyond the run limit the primary announced
};

// Larger messages on the primary's topics are dropped unread.
inline constexpr std::size_t kMaxPrimaryPayloadBytes = 4096;

class StandbyDecision {
public:
    explicit StandbyDecision(StandbyClock& clock, StandbyTimes times = {});

    // Our own alarm (alarmId chosen by the caller, unique) and its detection time (Unix ms).
    std::vector<StandbyVerdict> OwnAlarm(std::uint64_t alarmId, const std::string& loop,
                                         std::int64_t detectedMs);

    // What the broker says. Until the first BrokerConnected(true) there is no broker.
    std::vector<StandbyVerdict> BrokerConnected(bool connected);
    std::vector<StandbyVerdict> PrimaryStatus(bool online);
    // The primary's alarm `id` of `loop`, detected at detectedMs (Unix ms).
    std::vector<StandbyVerdict> PrimaryAlarm(const std::string& id, const std::string& loop,
                                             std::int64_t detectedMs);
    // The primary's sender for alarm `id` started with this limit (ms).
    std::vector<StandbyVerdict> PrimaryRunStarted(const std::string& id, std::int64_t limitMs);
    // The primary's run for alarm `id` ended.
    std::vector<StandbyVerdict> PrimaryRun(const std::string& id, bool allConfirmed);

    // Decisions whose time has come.
    std::vector<StandbyVerdict> Tick();
    // When Tick next has something to decide; nothing when no alarm is waiting.
    std::optional<std::int64_t> NextDeadlineMs() const;

    // A message from the primary's topics (<prefix>/alarm, /progress, /run, /status) as JSON
    // text; other topics, unreadable or oversized messages and retained alarms and runs decide
    // nothing.
    std::vector<StandbyVerdict> PrimaryMessage(const std::string& primaryPrefix,
                                               const std::string& topic, const std::string& payload,
                                               bool retained);

private:
    enum class Stage { AwaitPrimaryAlarm, AwaitPrimaryRun };
    struct Watch {
        std::uint64_t alarmId = 0;
        std::string loop;
        std::int64_t detectedMs = 0;
        Stage stage = Stage::AwaitPrimaryAlarm;
        std::int64_t deadlineMs = 0;
        std::int64_t claimedMs = 0;  // when the primary's alarm was paired with ours
        std::int64_t runCapMs = 0;   // the latest deadline once the primary's alarm is known
        std::string primaryId;       // the primary's alarm this one waits for
    };
    struct Heard {
        std::string id;
        std::string loop;
        std::int64_t detectedMs;
        std::int64_t atMs;
        bool claimed = false;
    };

    StandbyVerdict Decide(const Watch& watch, StandbyAction action, const std::string& why) const;
    std::vector<StandbyVerdict> SendAll(const std::string& why);
    void Forget(std::int64_t nowMs);
    // Pairs a waiting alarm with the primary's alarm it stands for, when there is one.
    bool Match(Watch& watch, Heard& heard, std::int64_t nowMs) const;

    StandbyClock& mClock;
    StandbyTimes mTimes;
    bool mBroker = false;
    std::optional<bool> mPrimaryOnline;
    std::vector<Watch> mWatches;
    std::vector<Heard> mPrimaryAlarms;
};

}  // namespace pagora
