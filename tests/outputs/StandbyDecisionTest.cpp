#include "outputs/StandbyDecision.h"

#include <gtest/gtest.h>

namespace pagora {
namespace {

class FakeClock final : public StandbyClock {
public:
    std::int64_t NowMs() override { return now; }
    std::int64_t now = 0;
};

enum class On { Broker, NoBroker, Online, Offline, Own, Primary, RunOk, RunBad, Tick };

struct Step {
    std::int64_t atMs;
    On what;
    std::string loop;
    std::vector<StandbyAction> expected;  // actions decided by this step, in order
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

using A = StandbyAction;

std::vector<StandbyVerdict> Apply(StandbyDecision& decision, const Step& step,
                                  std::uint64_t& nextId) {
    switch (step.what) {
        case On::Broker:
            return decision.BrokerConnected(true);
        case On::NoBroker:
            return decision.BrokerConnected(false);
        case On::Online:
            return decision.PrimaryStatus(true);
        case On::Offline:
            return decision.PrimaryStatus(false);
        case On::Own:
            return decision.OwnAlarm(nextId++, step.loop);
        case On::Primary:
            return decision.PrimaryAlarm(step.loop);
        case On::RunOk:
            return decision.PrimaryRun(step.loop, true);
        case On::RunBad:
            return decision.PrimaryRun(step.loop, false);
        case On::Tick:
            return decision.Tick();
    }
    return {};
}

TEST(StandbyDecisionTest, DecidesFromWhatThePrimaryReports) {
    const std::vector<Case> cases = {
        {"no broker: the standby sends at once", {{0, On::Own, "Nord", {A::Send}}}},
        {"broker lost again: sends",
         {{0, On::Broker, "", {}}, {5, On::NoBroker, "", {}}, {10, On::Own, "Nord", {A::Send}}}},
        {"primary offline: sends at once",
         {{0, On::Broker, "", {}}, {0, On::Offline, "", {}}, {100, On::Own, "Nord", {A::Send}}}},
        {"primary alarmed 2 s before us and confirmed all: no SMS from us",
         {{0, On::Broker, "", {}},
          {0, On::Online, "", {}},
          {1000, On::Primary, "Nord", {}},
          {3000, On::Own, "Nord", {A::Wait}},
          {13000, On::Tick, "", {}},
          {40000, On::RunOk, "Nord", {A::Skip}},
          {50000, On::Tick, "", {}}}},
        {"primary alarmed 3 s after us, its SMS unconfirmed: we send",
         {{0, On::Broker, "", {}},
          {0, On::Online, "", {}},
          {1000, On::Own, "Nord", {A::Wait}},
          {4000, On::Primary, "Nord", {A::Wait}},
          {11000, On::Tick, "", {}},
          {30000, On::RunBad, "Nord", {A::Send}}}},
        {"primary silent for 10 s: we send at the tenth second, not before",
         {{0, On::Broker, "", {}},
          {0, On::Online, "", {}},
          {1000, On::Own, "Nord", {A::Wait}},
          {10999, On::Tick, "", {}},
          {11000, On::Tick, "", {A::Send}},
          {11500, On::Primary, "Nord", {}}}},
        {"primary alarmed another loop: we send ours",
         {{0, On::Broker, "", {}},
          {1000, On::Primary, "Süd", {}},
          {1000, On::Own, "Nord", {A::Wait}},
          {11000, On::Tick, "", {A::Send}}}},
        {"primary's alarm 11 s before ours is another alarm",
         {{0, On::Broker, "", {}},
          {0, On::Primary, "Nord", {}},
          {11000, On::Own, "Nord", {A::Wait}},
          {21000, On::Tick, "", {A::Send}}}},
        {"primary goes offline while its run is pending: we send",
         {{0, On::Broker, "", {}},
          {0, On::Primary, "Nord", {}},
          {500, On::Own, "Nord", {A::Wait}},
          {20000, On::Offline, "", {A::Send}},
          {30000, On::RunOk, "Nord", {}}}},
        {"broker lost while we wait for the primary: we send",
         {{0, On::Broker, "", {}},
          {500, On::Own, "Nord", {A::Wait}},
          {2000, On::NoBroker, "", {A::Send}}}},
        {"a run of another loop decides nothing",
         {{0, On::Broker, "", {}},
          {0, On::Primary, "Nord", {}},
          {500, On::Own, "Nord", {A::Wait}},
          {9000, On::RunBad, "Süd", {}},
          {9500, On::RunOk, "Nord", {A::Skip}}}},
        {"no result from the primary within the hour: nothing more from us",
         {{0, On::Broker, "", {}},
          {0, On::Primary, "Nord", {}},
          {500, On::Own, "Nord", {A::Wait}},
          {3600499, On::Tick, "", {}},
          {3600500, On::Tick, "", {A::Skip}}}},
        {"two loops at once are decided each on its own",
         {{0, On::Broker, "", {}},
          {0, On::Primary, "Nord", {}},
          {100, On::Own, "Nord", {A::Wait}},
          {200, On::Own, "Süd", {A::Wait}},
          {10200, On::Tick, "", {A::Send}},
          {20000, On::RunOk, "Nord", {A::Skip}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        StandbyDecision decision(clock);
        std::uint64_t nextId = 1;
        for (const Step& step : c.steps) {
            clock.now = step.atMs;
            const auto verdicts = Apply(decision, step, nextId);
            std::vector<StandbyAction> actions;
            for (const auto& verdict : verdicts) {
                actions.push_back(verdict.action);
                EXPECT_FALSE(verdict.sentence.empty());
            }
            EXPECT_EQ(actions, step.expected) << "at " << step.atMs << " ms";
        }
        EXPECT_FALSE(decision.NextDeadlineMs().has_value()) << "every alarm ends decided";
    }
}

TEST(StandbyDecisionTest, EveryDecisionNamesItsLoopAndReasonInGerman) {
    FakeClock clock;
    StandbyDecision decision(clock);
    auto verdicts = decision.OwnAlarm(7,
                                      "S\xfc"
                                      "d");
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].alarmId, 7u);
    EXPECT_EQ(verdicts[0].loop,
              "S\xfc"
              "d");
    EXPECT_EQ(verdicts[0].sentence,
              "Zweitempfänger: Schleife Süd: eigener Versand startet, keine Verbindung zum Broker");

    decision.BrokerConnected(true);
    clock.now = 1000;
    verdicts = decision.OwnAlarm(8, "Nord");
    EXPECT_EQ(decision.NextDeadlineMs(), 11000);
    clock.now = 11000;
    verdicts = decision.Tick();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].alarmId, 8u);
    EXPECT_EQ(verdicts[0].sentence,
              "Zweitempfänger: Schleife Nord: eigener Versand startet, der Hauptempfänger hat sie "
              "nicht binnen 10 s gemeldet");
}

TEST(StandbyDecisionTest, ReadsThePrimarysMessages) {
    FakeClock clock;
    StandbyDecision decision(clock);
    decision.BrokerConnected(true);
    const std::string prefix = "pagora/haupt";
    // Not the primary's topics, or not readable: nothing happens.
    EXPECT_TRUE(
        decision.PrimaryMessage(prefix, "pagora/hauptx/status", R"({"state":"offline"})").empty());
    EXPECT_TRUE(decision.PrimaryMessage(prefix, prefix + "/status", "kein json").empty());
    EXPECT_TRUE(decision.PrimaryMessage(prefix, prefix + "/alarm", R"({"loop":5})").empty());

    decision.PrimaryMessage(prefix, prefix + "/alarm", R"({"event":"alarm","loop":"Süd"})");
    ASSERT_EQ(decision
                  .OwnAlarm(1,
                            "S\xfc"
                            "d")
                  .at(0)
                  .action,
              StandbyAction::Wait);
    const auto run = decision.PrimaryMessage(
        prefix, prefix + "/run", R"({"event":"run","loop":"Süd","all_confirmed":false})");
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].action, StandbyAction::Send);

    decision.OwnAlarm(2, "Nord");
    const auto offline =
        decision.PrimaryMessage(prefix, prefix + "/status", R"({"state":"offline"})");
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0].alarmId, 2u);
    EXPECT_EQ(offline[0].action, StandbyAction::Send);
}

}  // namespace
}  // namespace pagora
