#pragma once
// Two receivers, one brigade, no double SMS. A standby monitor hears the same alarms as its
// primary and watches the primary on the broker. For each of its own alarms it decides whether
// to start its own sender, and it holds back only while the primary shows, step by step, that
// it does the job: its alarm of that loop detected within 10 s of ours, its sender started
// within 10 s of that alarm, its first SMS confirmed within 30 s of that start, and then the run
// for exactly that alarm (by its id) confirming every SMS. The primary's runs go one after the
// other: an alarm of the primary that waits behind a run that delivers (an SMS confirmed within
// 30 s of its start) has its 10 s from that run's end, at the latest from its limit. Everything
// else sends: a primary that stays silent or misses a step, a fault of its sender or modem for that
// alarm, a run with unconfirmed SMS, a primary offline, a broker that cannot tell, and any answer
// that does not come by its deadline (an alarm must not depend on the network, nor on a forged
// message). Retained alarm and run messages, oversized messages, events older than our alarm minus
// 60 s and events that carry our own host name or alarm id (a copy of our own alarm put on the
// primary's topic) decide nothing. With a key, only events the primary signed with it just now
// count. Every decision comes with a German sentence for the journal; what is no decision (a
// message thrown away, the clocks apart) is a note.
//
// Pure logic with an injected clock; the caller serialises the calls.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pagora {

class StandbyClock {
public:
    virtual ~StandbyClock() = default;
    virtual std::int64_t NowMs() = 0;   // monotonic
    virtual std::int64_t WallMs() = 0;  // Unix ms, for the signatures' moment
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

// Primary and standby clocks further apart than this are a warning (journal and check).
inline constexpr std::int64_t kClockWarningMs = 5000;

struct StandbyTimes {
    std::int64_t primaryWindowMs = 10000;      // the primary's alarm counts this close to ours
    std::int64_t runStartMs = 10000;           // its sender starts this soon after its alarm
    std::int64_t firstSmsMs = 30000;           // and confirms an SMS this soon after its start
    std::int64_t staleMs = 60000;              // events this much older than our alarm are old
    std::int64_t primaryRunLimitMs = 3600000;  // longest wait for the primary's result
    std::int64_t runGraceMs = 60000;           // beyond the run limit the primary announced
    std::int64_t clockWarningMs = kClockWarningMs;
    std::int64_t signatureFreshMs = 30000;  // a signed event this old (either way) is stale
    std::int64_t notePauseMs = 60000;       // one note of a kind per this time at most
};

// Larger messages on the primary's topics are dropped unread.
inline constexpr std::size_t kMaxPrimaryPayloadBytes = 4096;

class StandbyDecision {
public:
    explicit StandbyDecision(StandbyClock& clock, StandbyTimes times = {});

    // Our host name: events that carry it are never the primary's.
    void SetOwnHost(const std::string& host);
    // From now on only events signed with `key` count; an empty key (the key file could not be
    // read) lets none count.
    void RequireSignatures(const std::string& key);

    // Our own alarm (alarmId chosen by the caller, unique), its detection time (Unix ms) and
    // the id it has on the broker (AlarmId), which the primary's events never repeat.
    std::vector<StandbyVerdict> OwnAlarm(std::uint64_t alarmId, const std::string& loop,
                                         std::int64_t detectedMs, const std::string& eventId = {});

    // What the broker says. Until the first BrokerConnected(true) there is no broker.
    std::vector<StandbyVerdict> BrokerConnected(bool connected);
    std::vector<StandbyVerdict> PrimaryStatus(bool online);
    // The primary's alarm `id` of `loop`, detected at detectedMs (Unix ms).
    std::vector<StandbyVerdict> PrimaryAlarm(const std::string& id, const std::string& loop,
                                             std::int64_t detectedMs);
    // The primary's sender for alarm `id` started with this limit (ms).
    std::vector<StandbyVerdict> PrimaryRunStarted(const std::string& id, std::int64_t limitMs);
    // The primary's run for alarm `id` had an SMS confirmed.
    std::vector<StandbyVerdict> PrimaryConfirmed(const std::string& id);
    // The primary reported a fault of this kind (sender, modem, …) while alarm `id` was on.
    std::vector<StandbyVerdict> PrimaryFault(const std::string& id, const std::string& kind);
    // The primary's run for alarm `id` ended.
    std::vector<StandbyVerdict> PrimaryRun(const std::string& id, bool allConfirmed);

    // Decisions whose time has come.
    std::vector<StandbyVerdict> Tick();
    // When Tick next has something to decide; nothing when no alarm is waiting.
    std::optional<std::int64_t> NextDeadlineMs() const;

    // A message from the primary's topics (<prefix>/alarm, /progress, /run, /fault, /status)
    // as JSON text; other topics, unreadable, oversized, unsigned (with a key) or echoed
    // messages and retained alarms and runs decide nothing.
    std::vector<StandbyVerdict> PrimaryMessage(const std::string& primaryPrefix,
                                               const std::string& topic, const std::string& payload,
                                               bool retained);

    // Journal lines (German, UTF-8) that are no decision, since the last call.
    std::vector<std::string> TakeNotes();
    // The primary's clock minus ours as its last alarm beside ours showed; nothing before.
    std::optional<std::int64_t> ClockDifferenceMs() const { return mClockDifferenceMs; }

private:
    enum class Stage { AwaitPrimaryAlarm, AwaitRunStart, AwaitFirstSms, AwaitResult };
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
    // What we know of one of the primary's alarms, whether or not ours is paired with it yet.
    struct Heard {
        std::string id;
        std::string loop;
        std::int64_t detectedMs = 0;
        std::int64_t atMs = 0;
        bool claimed = false;
        std::optional<std::int64_t> startedAtMs;
        std::int64_t limitMs = 0;
        bool confirmed = false;
        std::string fault;  // kind of a fault that ends the wait; empty: none
        std::optional<bool> allConfirmed;
    };
    struct Own {
        std::string loop;
        std::int64_t detectedMs;
        std::int64_t atMs;
        std::string eventId;
        bool measured = false;  // the clocks were compared on this alarm
    };

    // The primary's run that is on; its runs go one after the other.
    struct Busy {
        std::string id;
        std::int64_t startedAtMs = 0;
        std::int64_t limitMs = 0;
        bool confirmed = false;
        bool failed = false;  // a fault of its sender or modem
    };

    StandbyVerdict Decide(const Watch& watch, StandbyAction action, const std::string& why) const;
    // The watches waiting for their run start, after a change of the run that is on.
    std::vector<StandbyVerdict> Requeue();
    std::int64_t RunEndMs(const Busy& busy) const;
    std::vector<StandbyVerdict> SendAll(const std::string& why);
    void Forget(std::int64_t nowMs);
    // Pairs a waiting alarm with the primary's alarm it stands for, when there is one.
    bool Match(Watch& watch, Heard& heard, std::int64_t nowMs) const;
    // Brings the watches paired with `heard` up to what is known of it; settled ones go.
    std::vector<StandbyVerdict> Follow(const std::string& id);
    // The verdict for a paired watch after what `heard` says; Wait with its new deadline.
    StandbyVerdict Settle(Watch& watch, const Heard& heard) const;
    Heard* FindHeard(const std::string& id);
    void CompareClocks(Own& own, const Heard& heard);
    void Note(const std::string& kind, const std::string& text);
    bool Echoed(const std::string& id, const std::string& host) const;

    StandbyClock& mClock;
    StandbyTimes mTimes;
    bool mBroker = false;
    std::optional<bool> mPrimaryOnline;
    std::vector<Watch> mWatches;
    std::vector<Heard> mPrimaryAlarms;
    std::deque<Own> mOwnAlarms;
    std::string mOwnHost;
    bool mSigned = false;
    std::string mKey;
    std::optional<std::int64_t> mClockDifferenceMs;
    std::optional<Busy> mBusy;
    std::optional<std::int64_t> mRunEndedMs;  // when the primary's last run we saw start ended
    std::vector<std::string> mNotes;
    std::vector<std::pair<std::string, std::int64_t>> mNoted;  // kind, when
};

}  // namespace pagora
