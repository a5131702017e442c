/*
 * Plays out, on a fake clock, how a standby receiver decides whether to send its own alarm or
 * leave it to the primary. Own alarms, broker changes, primary messages and ticks go into a
 * StandbyDecision, and each call returns the verdicts it caused: Wait, Send or Skip. The big table
 * runs scripted steps through Apply; the later tests call the object directly to look at ids,
 * sentences, signatures, clock differences and topics. The clock has to be set before each call
 * whose time matters, because the decision reads the time from it and deadlines pass only when a
 * call is made.
 */
#include "outputs/StandbyDecision.h"

#include <gtest/gtest.h>

#include "outputs/EventSignature.h"

namespace pagora {
namespace {

// Time stands still until a test writes now, so a wait of an hour is tested at once and each limit
// can be hit to the millisecond.
class FakeClock final : public StandbyClock {
public:
    std::int64_t NowMs() override { return now; }
    // Defined below the class because it needs kWall, which is declared after it.
    std::int64_t WallMs() override;
    std::int64_t now = 0;
};

// Detection times on the wall clock: far from the monotonic clock on purpose.
constexpr std::int64_t kWall = 1'790'000'000'000;
// Both clocks advance together, a fixed kWall apart. A detection at step time 1000 is therefore
// kWall + 1000, and code that mixed up the two clocks would be off by kWall and miss every limit
// here.
std::int64_t FakeClock::WallMs() { return kWall + now; }
// This standby's host name and the id its alarm at `atMs` (the first of the case) has.
const std::string kOwnHost = "reserve";
// Must give the same text as Apply builds for an own alarm, or the cases with a copied alarm would
// test a foreign id. The final 1 fits only the first own alarm of a case: OwnId(1000) is
// reserve:1790000001000:1.
std::string OwnId(std::int64_t atMs) {
    return kOwnHost + ":" + std::to_string(kWall + atMs) + ":1";
}
const std::string kPrefix = "pagora/haupt";

using A = StandbyAction;

// One step: at atMs, a call; what it decided.
struct Step {
    // Milliseconds on the monotonic clock, counted from the start of the case; steps are listed in
    // the order in which they happen.
    std::int64_t atMs;
    std::string what;  // own, tick, broker, nobroker, online, offline, or a topic leaf
    std::string body;  // own: the loop; a leaf: the JSON; with "retained" for a retained message
    // The complete list of verdicts from this one call, in order. An empty list claims that the
    // call decided nothing new, which is checked too.
    std::vector<StandbyAction> expected;
    bool retained = false;
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

// The primary's messages as it publishes them.
std::string Alarm(const std::string& id, const std::string& loop, std::int64_t detectedMs,
                  const std::string& host = "haupt") {
    // Loop, id and host are pasted into the JSON without escaping, so they must be UTF-8 and
    // contain no quotes or backslashes.
    return R"({"event":"alarm","loop":")" + loop + R"(","alarm_id":")" + id +
           R"(","detected_ms":)" + std::to_string(detectedMs) + R"(,"host":")" + host + R"("})";
}
// One of three is enough here: the first confirmation shows that the primary's run is delivering
// and ends the 30 s wait. Whether all were confirmed is left to the run's result.
std::string Confirmed(const std::string& id) {
    return R"({"event":"progress","phase":"confirmed","alarm_id":")" + id +
           R"(","confirmed":1,"due":3})";
}
std::string Fault(const std::string& id, const std::string& kind) {
    return R"({"event":"fault","kind":")" + kind + R"(","alarm_id":")" + id +
           R"(","sentence":"Das Modem antwortet nicht"})";
}
// The loop is Nord even when the id belongs to the alarm of loop Ost. Those cases still expect a
// Skip for Ost, so a result must be matched by its alarm id and not by its loop.
std::string Result(const std::string& id, bool all) {
    return R"({"event":"run","loop":"Nord","alarm_id":")" + id + R"(","all_confirmed":)" +
           (all ? "true" : "false") + "}";
}
// limitMs is how long the primary allows its run; the standby's longest wait is derived from it.
std::string Started(const std::string& id, std::int64_t limitMs) {
    return R"({"event":"progress","phase":"started","alarm_id":")" + id + R"(","limit_ms":)" +
           std::to_string(limitMs) + "}";
}

// Turns one step into the matching call and returns its verdicts. The caller sets the clock
// beforehand and keeps nextId for the length of a case, so that own alarms are numbered 1, 2 and
// so on.
std::vector<StandbyVerdict> Apply(StandbyDecision& decision, const Step& step,
                                  std::uint64_t& nextId) {
    if (step.what == "own") {
        // Only own alarms use up a number. It serves both as the local id that verdicts refer to
        // and as the last part of the alarm id, by which a copy of this alarm on the primary's
        // topic can be recognised.
        const std::uint64_t id = nextId++;
        return decision.OwnAlarm(
            id, step.body, kWall + step.atMs,
            kOwnHost + ":" + std::to_string(kWall + step.atMs) + ":" + std::to_string(id));
    }
    if (step.what == "tick") return decision.Tick();
    if (step.what == "broker") return decision.BrokerConnected(true);
    if (step.what == "nobroker") return decision.BrokerConnected(false);
    // These two words are states and not topics: they become the body of a message on the status
    // topic. Any word not handled up to here is taken as the topic leaf itself.
    if (step.what == "online" || step.what == "offline") {
        return decision.PrimaryMessage(kPrefix, kPrefix + "/status",
                                       R"({"state":")" + step.what + R"("})", step.retained);
    }
    return decision.PrimaryMessage(kPrefix, kPrefix + "/" + step.what, step.body, step.retained);
}

const Step kBroker{0, "broker", "", {}};
const Step kOnline{0, "online", "", {}, true};

// An own alarm is held only while the primary may still deliver it. The primary's alarm is paired
// with ours by loop and detection time: 2 s before or 3 s after ours still pairs, 11.1 s does not.
// From then on its id counts. Only a result with all_confirmed true gives Skip; a failed run, a
// sender or modem fault for that id, a lost broker, an offline primary or a missed deadline gives
// Send. Wait is reported when the reason for waiting changes, so a second confirmation adds no
// verdict.
TEST(StandbyDecisionTest, HoldsBackOnlyOnTheAnswerToItsOwnAlarm) {
    // The middle part need not agree with the detected_ms in the message, so the cases do not
    // depend on reading a time out of the id. The host part does matter: an id that names our own
    // host is not accepted as the primary's.
    const std::string a1 = "haupt:1:1";
    // Used where a second alarm queues behind the run of a1. While that run delivers, the second
    // may wait beyond its own 10 s, and after the run's end at 40000 it gets 10 s more, up to
    // 50000. If the first run confirms nothing by 31000, both are sent in the same tick. If a
    // modem fault breaks the first run off, the second falls back on 10 s from the primary's
    // report of it: 3000 + 10000 = 13000.
    const std::string a2 = "haupt:2:2";
    const std::string old = "haupt:0:9";
    // Each deadline is probed one millisecond early and then on time. Without a primary alarm it
    // is 10 s after ours: 1000 gives 11000. Once the primary has reported, its run must start
    // within 10 s of that report, and the first SMS must be confirmed within 30 s of the start:
    // 2000 gives 32000. A confirmed run may last its limit plus 60 s: 2000 + 300000 + 60000 =
    // 362000. No wait exceeds an hour from our own alarm, so 500 gives 3600500 even with a huge
    // limit.
    const std::vector<Case> cases = {
        {"no broker: sends at once", {{0, "own", "Nord", {A::Send}}}},
        {"broker lost again: sends",
         {kBroker, {5, "nobroker", "", {}}, {10, "own", "Nord", {A::Send}}}},
        {"primary offline: sends at once",
         {kBroker, {0, "offline", "", {}}, {100, "own", "Nord", {A::Send}}}},
        {"primary alarmed 2 s before us, started, confirmed all: no SMS from us",
         {kBroker,
          kOnline,
          {1000, "alarm", Alarm(a1, "Nord", kWall + 1000), {}},
          {1500, "progress", Started(a1, 300000), {}},
          {3000, "own", "Nord", {A::Wait}},
          {5000, "progress", Confirmed(a1), {A::Wait}},
          {5100, "progress", Confirmed(a1), {}},
          {40000, "tick", "", {}},
          {40000, "run", Result(a1, true), {A::Skip}}}},
        {"primary alarmed 3 s after us, its SMS unconfirmed: we send",
         {kBroker,
          {1000, "own", "Nord", {A::Wait}},
          {4000, "alarm", Alarm(a1, "Nord", kWall + 4000), {A::Wait}},
          {5000, "progress", Started(a1, 300000), {A::Wait}},
          {8000, "progress", Confirmed(a1), {A::Wait}},
          {30000, "run", Result(a1, false), {A::Send}}}},
        {"primary's alarm but no run start within 10 s of it: we send then",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {9999, "tick", "", {}},
          {10000, "tick", "", {A::Send}},
          {10500, "progress", Started(a1, 300000), {}}}},
        {"run started but no SMS confirmed within 30 s of its start: we send then",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {2000, "progress", Started(a1, 300000), {A::Wait}},
          {31999, "tick", "", {}},
          {32000, "tick", "", {A::Send}}}},
        {"the primary's run began before our alarm: the 30 s count from its start",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {200, "progress", Started(a1, 300000), {}},
          {5000, "own", "Nord", {A::Wait}},
          {30199, "tick", "", {}},
          {30200, "tick", "", {A::Send}}}},
        {"a fault of the primary's sender for the alarm: we send at once",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {1000, "progress", Started(a1, 300000), {A::Wait}},
          {3000, "fault", Fault(a1, "sender"), {A::Send}}}},
        {"a modem fault for the alarm before ours was heard: ours sends as it comes",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {200, "fault", Fault(a1, "modem"), {}},
          {500, "own", "Nord", {A::Send}}}},
        {"a capture fault, or a sender fault of another alarm, holds nothing up and sends nothing",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {1000, "progress", Started(a1, 300000), {A::Wait}},
          {2000, "progress", Confirmed(a1), {A::Wait}},
          {2500, "fault", Fault(a1, "capture"), {}},
          {2600, "fault", Fault("haupt:2:2", "sender"), {}},
          {2700, "fault", R"({"event":"fault","kind":"sender"})", {}},
          {30000, "run", Result(a1, true), {A::Skip}}}},
        {"two loops back to back: the second waits its turn behind a first run that delivers",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {1000, "progress", Started(a1, 300000), {A::Wait}},
          {2000, "progress", Confirmed(a1), {A::Wait}},
          {3000, "alarm", Alarm(a2, "Ost", kWall + 3000), {}},
          {3500, "own", "Ost", {A::Wait}},
          {20000, "tick", "", {}},
          {40000, "run", Result(a1, true), {A::Skip}},
          {41000, "progress", Started(a2, 300000), {A::Wait}},
          {42000, "progress", Confirmed(a2), {A::Wait}},
          {60000, "run", Result(a2, true), {A::Skip}}}},
        {"the second's run does not start within 10 s of the first's end: we send it",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {1000, "progress", Started(a1, 300000), {A::Wait}},
          {2000, "progress", Confirmed(a1), {A::Wait}},
          {3000, "alarm", Alarm(a2, "Ost", kWall + 3000), {}},
          {3500, "own", "Ost", {A::Wait}},
          {40000, "run", Result(a1, true), {A::Skip}},
          {49999, "tick", "", {}},
          {50000, "tick", "", {A::Send}}}},
        {"the first run confirms nothing within 30 s: the second, queued behind it, goes too",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {1000, "progress", Started(a1, 300000), {A::Wait}},
          {3000, "alarm", Alarm(a2, "Ost", kWall + 3000), {}},
          {3500, "own", "Ost", {A::Wait}},
          {30999, "tick", "", {}},
          {31000, "tick", "", {A::Send, A::Send}}}},
        {"a modem fault in the first run: it goes now, the queued second at its own 10 s",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {1000, "progress", Started(a1, 300000), {A::Wait}},
          {2000, "progress", Confirmed(a1), {A::Wait}},
          {3000, "alarm", Alarm(a2, "Ost", kWall + 3000), {}},
          {3500, "own", "Ost", {A::Wait}},
          {5000, "fault", Fault(a1, "modem"), {A::Send}},
          {12999, "tick", "", {}},
          {13000, "tick", "", {A::Send}}}},
        {"a copy of our own alarm on the primary's topic: not the primary's, we send at 10 s",
         {kBroker,
          kOnline,
          {1000, "own", "Nord", {A::Wait}},
          {1100, "alarm", Alarm(OwnId(1000), "Nord", kWall + 1000, kOwnHost), {}},
          {1200, "progress", Started(OwnId(1000), 300000), {}},
          {1300, "progress", Confirmed(OwnId(1000)), {}},
          {10999, "tick", "", {}},
          {11000, "tick", "", {A::Send}}}},
        {"an alarm under another id but with our host name is not the primary's either",
         {kBroker,
          {1000, "own", "Nord", {A::Wait}},
          {1100, "alarm", Alarm(a1, "Nord", kWall + 1000, kOwnHost), {}},
          {11000, "tick", "", {A::Send}}}},
        {"an alarm whose id names our host is not the primary's",
         {kBroker,
          {1000, "own", "Nord", {A::Wait}},
          {1100, "alarm", Alarm(kOwnHost + ":5:5", "Nord", kWall + 1000), {}},
          {11000, "tick", "", {A::Send}}}},
        {"primary silent for 10 s: we send at the tenth second, not before",
         {kBroker,
          {1000, "own", "Nord", {A::Wait}},
          {10999, "tick", "", {}},
          {11000, "tick", "", {A::Send}}}},
        {"primary's alarm of another loop: we send ours",
         {kBroker,
          {1000, "alarm", Alarm(a1, "Süd", kWall + 1000), {}},
          {1000, "own", "Nord", {A::Wait}},
          {11000, "tick", "", {A::Send}}}},
        {"primary's alarm detected 11 s before ours is another alarm",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall - 10600), {}},
          {500, "own", "Nord", {A::Wait}},
          {500, "tick", "", {}},
          {10500, "tick", "", {A::Send}}}},
        {"forged: a result for an alarm id we never paired decides nothing",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {900, "run", Result("haupt:2:2", true), {}},
          {950, "run", R"({"loop":"Nord","all_confirmed":true})", {}},
          {1000, "run", Result(a1, false), {A::Send}}}},
        {"retained alarm and run are ignored, a retained online does not hold us",
         {kBroker,
          {0, "online", "", {}, true},
          {0, "alarm", Alarm(a1, "Nord", kWall), {}, true},
          {500, "own", "Nord", {A::Wait}},
          {600, "run", Result(a1, true), {}, true},
          {10500, "tick", "", {A::Send}}}},
        {"stale: an alarm detected a minute before ours is not its answer",
         {kBroker,
          {61000, "alarm", Alarm(old, "Nord", kWall - 1000), {}},
          {61000, "own", "Nord", {A::Wait}},
          {61100, "run", Result(old, true), {}},
          {71000, "tick", "", {A::Send}}}},
        {"oversized and unreadable messages decide nothing",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall) + std::string(kMaxPrimaryPayloadBytes, ' '), {}},
          {0, "alarm", "kein json", {}},
          {0, "alarm", R"({"alarm_id":"x","loop":5,"detected_ms":0})", {}},
          {500, "own", "Nord", {A::Wait}},
          {10500, "tick", "", {A::Send}}}},
        {"primary online but its run never ends: we send at its limit, not skip",
         {kBroker,
          kOnline,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {2000, "progress", Started(a1, 300000), {A::Wait}},
          {3000, "progress", Confirmed(a1), {A::Wait}},
          {361999, "tick", "", {}},
          {362000, "tick", "", {A::Send}}}},
        {"a run limit beyond the hour is cut to the hour",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {1000, "progress", Started(a1, 99000000), {A::Wait}},
          {2000, "progress", Confirmed(a1), {A::Wait}},
          {3600499, "tick", "", {}},
          {3600500, "tick", "", {A::Send}}}},
        {"primary goes offline while its run is pending: we send",
         {kBroker,
          {0, "alarm", Alarm(a1, "Nord", kWall), {}},
          {500, "own", "Nord", {A::Wait}},
          {20000, "offline", "", {A::Send}},
          {30000, "run", Result(a1, true), {}}}},
        {"broker lost while we wait: we send",
         {kBroker, {500, "own", "Nord", {A::Wait}}, {2000, "nobroker", "", {A::Send}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clock and decision are new for each case, so pairings, broker state and deadlines cannot
        // carry over from one to the next.
        FakeClock clock;
        StandbyDecision decision(clock);
        // Needed for the cases in which our own alarm, or one under our host name, comes back on
        // the primary's topic: without the name the standby could not tell it from an answer and
        // might hold back because of itself.
        decision.SetOwnHost(kOwnHost);
        std::uint64_t nextId = 1;
        for (const Step& step : c.steps) {
            // Must come before Apply, which uses the clock both for deadlines and, through the
            // step, for the detection time.
            clock.now = step.atMs;
            std::vector<StandbyAction> actions;
            for (const auto& verdict : Apply(decision, step, nextId)) {
                actions.push_back(verdict.action);
                EXPECT_FALSE(verdict.sentence.empty());
            }
            EXPECT_EQ(actions, step.expected) << step.what << " at " << step.atMs << " ms";
        }
        // A new case must therefore run on until each of its own alarms has been sent or skipped;
        // one that stops at a Wait fails here.
        EXPECT_FALSE(decision.NextDeadlineMs().has_value()) << "every alarm ends decided";
    }
}

// The first run's "all confirmed" settles the first alarm only: the same loop four minutes
// later waits for its own run, and a resend of the old result after a reconnect changes nothing.
TEST(StandbyDecisionTest, TwoAlarmsOfOneLoopAreAnsweredEachByItsOwnRun) {
    FakeClock clock;
    StandbyDecision decision(clock);
    decision.BrokerConnected(true);
    // Sets the clock and delivers the message as a live one, not retained. OwnAlarm does not go
    // through it, so its time is set by hand before each call.
    const auto feed = [&](std::int64_t at, const std::string& leaf, const std::string& body) {
        clock.now = at;
        return decision.PrimaryMessage(kPrefix, kPrefix + "/" + leaf, body, false);
    };
    const std::string first = "haupt:1:1";
    const std::string second = "haupt:2:2";
    feed(0, "alarm", Alarm(first, "Nord", kWall));
    clock.now = 800;
    // at throws if no verdict came back, so the test fails cleanly where plain indexing would read
    // past the end.
    ASSERT_EQ(decision.OwnAlarm(1, "Nord", kWall + 800).at(0).action, A::Wait);
    // The 10 s for a run start are long over by now, but no Tick was made in between, so the alarm
    // is still waiting. The run event then settles it directly, without any start or confirmation
    // before it.
    const auto settled = feed(60000, "run", Result(first, true));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].alarmId, 1u);
    EXPECT_EQ(settled[0].action, A::Skip);

    feed(240000, "alarm", Alarm(second, "Nord", kWall + 240000));
    clock.now = 240500;
    ASSERT_EQ(decision.OwnAlarm(2, "Nord", kWall + 240500).at(0).action, A::Wait);
    // The result names the first alarm's id, which is already settled. Matching by loop would skip
    // the second alarm here, although its own run goes on to fail.
    EXPECT_TRUE(feed(241000, "run", Result(first, true)).empty()) << "the old result, sent again";
    const auto failed = feed(300000, "run", Result(second, false));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].alarmId, 2u);
    EXPECT_EQ(failed[0].action, A::Send);
}

TEST(StandbyDecisionTest, EveryDecisionNamesItsLoopAndReasonInGerman) {
    FakeClock clock;
    StandbyDecision decision(clock);
    // No broker connection has been reported yet, so the alarm is sent at once. The literal is
    // split because d is a hex digit: \xfcd would be read as one escape.
    auto verdicts = decision.OwnAlarm(7,
                                      "S\xfc"
                                      "d",
                                      kWall);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].alarmId, 7u);
    EXPECT_EQ(verdicts[0].sentence,
              "Zweitempfänger: Schleife Süd: eigener Versand startet, keine Verbindung zum Broker");

    decision.BrokerConnected(true);
    clock.now = 1000;
    decision.OwnAlarm(8, "Nord", kWall);
    // The 10 s run from the call at 1000 on the monotonic clock, not from the detection time
    // kWall, which corresponds to 0 and would have given 10000.
    EXPECT_EQ(decision.NextDeadlineMs(), 11000);
    clock.now = 11000;
    verdicts = decision.Tick();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].alarmId, 8u);
    EXPECT_EQ(verdicts[0].sentence,
              "Zweitempfänger: Schleife Nord: eigener Versand startet, der Hauptempfänger hat sie "
              "nicht binnen 10 s gemeldet");
}

// With a key, an event counts only when the primary signed it with that key just now. What
// counts shows in the verdict: the primary's alarm paired with ours is a Wait of its own.
TEST(StandbyDecisionTest, WithAKeyOnlyFreshEventsSignedWithItCount) {
    const std::string key = "ein-gemeinsamer-schluessel-1234";
    const std::string id = "haupt:1:1";
    const std::string alarm = Alarm(id, "Nord", kWall);
    const std::string signedAlarm = SignedEvent(key, "alarm", nlohmann::json::parse(alarm), kWall);
    // The text stays valid JSON and keeps its signature, so it is the signature check and not the
    // parser that has to refuse it.
    std::string tampered = signedAlarm;
    tampered.replace(tampered.find("Nord"), 4, "S\u00fcd");
    struct SignedCase {
        const char* name;
        std::string leaf;
        std::string payload;
        // The clock is set to this before delivery, so an event's age is kWall + arrivesMs less
        // the time it was signed for.
        std::int64_t arrivesMs;  // on our clock
        std::size_t verdicts;    // 1: it counted
    };
    // Up to 30 s of age is accepted and 31 s is not. The last row is the opposite direction:
    // signed for kWall + 62000 and delivered at kWall + 31000, it lies 31 s in the future. The
    // topic leaf is signed along with the body, so an alarm delivered as a run is refused as well.
    const SignedCase cases[] = {
        {"signed now with our key", "alarm", signedAlarm, 0, 1},
        {"signed 30 s ago: still fresh", "alarm", signedAlarm, 30000, 1},
        {"unsigned", "alarm", alarm, 0, 0},
        {"signed with another key", "alarm",
         SignedEvent("ein-anderer-schluessel-56789", "alarm", nlohmann::json::parse(alarm), kWall),
         0, 0},
        {"changed after signing", "alarm", tampered, 0, 0},
        {"moved to another topic", "run", signedAlarm, 0, 0},
        {"signed 31 s ago: a replay", "alarm", signedAlarm, 31000, 0},
        {"signed 31 s ahead of our clock", "alarm",
         SignedEvent(key, "alarm", nlohmann::json::parse(alarm), kWall + 62000), 31000, 0},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        StandbyDecision decision(clock);
        decision.RequireSignatures(key);
        decision.BrokerConnected(true);
        clock.now = c.arrivesMs;
        // The detection time stays at kWall even when the clock stands at 30 s or 31 s. Ours and
        // the primary's alarm thus always pair, and only the signature decides the outcome.
        ASSERT_EQ(decision.OwnAlarm(1, "Nord", kWall).at(0).action, A::Wait);
        EXPECT_EQ(decision.PrimaryMessage(kPrefix, kPrefix + "/" + c.leaf, c.payload, false).size(),
                  c.verdicts);
        // Tells a refused event from an accepted one that merely pairs with nothing, such as an
        // alarm of another loop; neither would produce a verdict.
        EXPECT_EQ(decision.TakeNotes().empty(), c.verdicts == 1) << "a rejection is a note";
    }
    // A standby whose key file could not be read believes nothing, signed or not.
    FakeClock clock;
    StandbyDecision decision(clock);
    decision.RequireSignatures("");
    decision.BrokerConnected(true);
    decision.OwnAlarm(1, "Nord", kWall);
    EXPECT_TRUE(decision.PrimaryMessage(kPrefix, kPrefix + "/alarm", signedAlarm, false).empty());
}

// The two clocks compared on the same tones: the primary's detected_ms against ours, whichever
// comes first, and whether or not the alarms still pair.
TEST(StandbyDecisionTest, ClocksMoreThanFiveSecondsApartAreAWarning) {
    // primaryAheadMs is the primary's detection time less ours, so a negative value means that its
    // clock is behind.
    struct ClockCase {
        std::int64_t primaryAheadMs;
        bool ownFirst;
        const char* note;  // empty: none
    };
    // Exactly 5 s apart still gives no warning. At 15.4 s the two alarms are too far apart to
    // pair, but the difference is measured and reported all the same. The text gives it without a
    // sign, with a decimal comma and the word for ahead or behind.
    const ClockCase cases[] = {
        {4000, true, ""},
        {-5000, false, ""},
        {7000, true, "Zweitempfänger: Warnung: die Uhr des Hauptempfängers geht 7,0 s vor"},
        {-15400, false, "Zweitempfänger: Warnung: die Uhr des Hauptempfängers geht 15,4 s nach"},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.primaryAheadMs);
        FakeClock clock;
        StandbyDecision decision(clock);
        decision.BrokerConnected(true);
        // Delivers the primary's alarm at 0 or 900 ms, whichever the own alarm does not take. The
        // difference must come from the detection times alone, so these 900 ms may not show up in
        // it.
        const auto primary = [&] {
            clock.now = c.ownFirst ? 900 : 0;
            decision.PrimaryMessage(kPrefix, kPrefix + "/alarm",
                                    Alarm("haupt:1:1", "Nord", kWall + c.primaryAheadMs), false);
        };
        if (!c.ownFirst) primary();
        clock.now = c.ownFirst ? 0 : 900;
        decision.OwnAlarm(1, "Nord", kWall);
        if (c.ownFirst) primary();
        EXPECT_EQ(decision.ClockDifferenceMs(), c.primaryAheadMs);
        const std::vector<std::string> notes = decision.TakeNotes();
        if (std::string(c.note).empty()) {
            EXPECT_TRUE(notes.empty());
        } else {
            ASSERT_EQ(notes.size(), 1u);
            // rfind with position 0 finds the text only at the very start, so this checks a prefix
            // and the note may go on after it.
            EXPECT_EQ(notes[0].rfind(c.note, 0), 0u) << notes[0];
        }
    }
}

TEST(StandbyDecisionTest, OnlyThePrimarysOwnTopicsCount) {
    FakeClock clock;
    StandbyDecision decision(clock);
    decision.BrokerConnected(true);
    // Leaves one alarm waiting, so that an offline status that counted would show at once as a
    // Send.
    decision.OwnAlarm(1, "Nord", kWall);
    // Near misses of the right topic: a longer host name that begins with the prefix, a missing
    // first level, an extra level at the end, and the prefix alone. A plain starts-with comparison
    // would let some of them through.
    for (const std::string& topic : {std::string("pagora/hauptx/status"),
                                     std::string("haupt/status"), kPrefix + "/status/x", kPrefix}) {
        EXPECT_TRUE(
            decision.PrimaryMessage(kPrefix, topic, R"({"state":"offline"})", false).empty())
            << topic;
    }
    // The same body on the proper topic does yield a verdict. This proves that the alarm was still
    // waiting and that the loop above was refused because of its topics.
    EXPECT_EQ(decision.PrimaryMessage(kPrefix, kPrefix + "/status", R"({"state":"offline"})", false)
                  .size(),
              1u);
}

}  // namespace
}  // namespace pagora
