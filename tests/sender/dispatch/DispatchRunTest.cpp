// A whole dispatch run in-process on a clock of the test's own: the calendar decides which
// groups are due, and every wait of the run has its own length against a silent phone.

#include "sender/dispatch/DispatchRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "common/Scrambler.h"
#include "sender/transport/CSMSSerialPort.h"
#include "tests/sender/dispatch/PlanTestSupport.h"
#include "tests/support/ComDevice.h"
#include "tests/support/FakePhone.h"
#include "tests/support/RecordingClock.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::ComDevice;
using test::MakeEntry;

constexpr std::uint32_t kPollStepMs = 100;  // the port's look at the line while it waits

// Wall clock that starts at a given local moment and moves with the time slept.
class RunClock final : public test::RecordingClock<DispatchClock> {
public:
    RunClock(LocalSeconds start, std::uint32_t startTick)
        : RecordingClock(startTick), mStart(start) {}
    LocalSeconds Seconds() override { return mStart + Elapsed() / 1000; }

private:
    LocalSeconds mStart;
};

// A phone that never answers, on COM port 1.
struct SilentPhone {
    test::FakePhone phone{{.Reply = test::PhoneReply::Silent}};
    ComDevice device{phone.SlavePath()};
};

CAlarmPlan PlanOnCom1(std::int32_t timeoutMs, std::int32_t waitMs) {
    CAlarmPlan plan;
    plan.ComPort = 1;
    plan.TimeoutMs = timeoutMs;
    plan.WaitMs = waitMs;
    return plan;
}

struct NoMessages : MessageReporter {
    void Show(const std::string&, const std::string& text, MessageIcon) override {
        ADD_FAILURE() << "unexpected message: " << text;
    }
};

CAlarmPerson Person(const std::string& name, const std::string& number) {
    return {1, true, false, number, "", "", name, "Muster"};
}

struct RunResult {
    int exitCode = -1;
    std::vector<std::string> lines;
};

RunResult RunLoop(const CAlarmPlan& plan, const std::string& loop, DispatchClock& clock) {
    test::ScratchDirectory directory;
    NoMessages reporter;
    RunResult result;
    DispatchContext context;
    context.Plan = &plan;
    context.LoopArgument = Scrambled(loop);
    context.Directory = directory.Path();
    context.Pane = [&result](const std::string& line) { result.lines.push_back(line); };
    context.Reporter = &reporter;
    context.Clock = &clock;
    result.exitCode = DispatchRun(context);
    return result;
}

// group name -> "dd.mm.YYYY hh:mm Ja" or "... Nein", from the question and the answer after it.
std::map<std::string, std::string> Decisions(const std::vector<std::string>& lines) {
    const std::string question =
        " > \xDC"
        "berpr\xFC"
        "fe, ob folgende Gruppe zu alarmieren ist: ";
    std::map<std::string, std::string> decisions;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::size_t at = lines[i].find(question);
        if (at == std::string::npos) continue;
        const std::string& answer = lines[i + 1];
        const std::string verdict = answer.ends_with(" > Ja, ist zu alarmieren")           ? "Ja"
                                    : answer.ends_with(" > Nein, ist nicht zu alarmieren") ? "Nein"
                                                                                           : "?";
        // "dd.mm.YYYY hh:mm:ss > ...": the minute of the decision.
        decisions[lines[i].substr(at + question.size())] = answer.substr(0, 16) + " " + verdict;
    }
    return decisions;
}

TEST(DispatchRunTest, WeekdayAndPeriodsFromTheStartDailyWindowsFromNow) {
    SilentPhone phone;
    // The first group's send to a silent phone takes seconds: the run starts on Saturday
    // 2026-12-19 at 23:59:59 and decides on every later group on Sunday. The wake-up and the
    // settling (500 ms and two thirds of the wait) end before the start second is over.
    CAlarmPlan plan = PlanOnCom1(300, 600);
    CAlarmGroup first{"Zuerst", true, {Person("Anna", "0170111")}, {}, {}};
    CAlarmGroup saturday{"Samstags", true, {}, {}, {}};
    saturday.Weekdays = {false, false, false, false, false, true, false};
    CAlarmGroup sunday{"Sonntags", true, {}, {}, {}};
    sunday.Weekdays = {false, false, false, false, false, false, true};
    CAlarmGroup untilSaturday{"BisSamstag", true, {}, {}, {}};
    untilSaturday.Periods.emplace_back(MakeEntry(2026, 12, 1, 0, 0, 0),
                                       MakeEntry(2026, 12, 19, 23, 59, 59));
    CAlarmGroup fromSunday{"AbSonntag", true, {}, {}, {}};
    fromSunday.Periods.emplace_back(MakeEntry(2026, 12, 20, 0, 0, 0),
                                    MakeEntry(2026, 12, 31, 0, 0, 0));
    CAlarmGroup afterMidnight{"NachMitternacht", true, {}, {}, {}};
    afterMidnight.DailyWindows.emplace_back(MakeEntry(2000, 1, 1, 0, 0, 0),
                                            MakeEntry(2000, 1, 1, 0, 30, 0));
    CAlarmGroup lateEvening{"Spaetabend", true, {}, {}, {}};
    lateEvening.DailyWindows.emplace_back(MakeEntry(2000, 1, 1, 23, 0, 0),
                                          MakeEntry(2000, 1, 1, 23, 59, 59));
    plan.Groups = {first, saturday, sunday, untilSaturday, fromSunday, afterMidnight, lateEvening};
    plan.Loops.push_back({"Nacht",
                          {"Zuerst", "Samstags", "Sonntags", "BisSamstag", "AbSonntag",
                           "NachMitternacht", "Spaetabend"}});

    RunClock clock(MakeLocalSeconds(2026, 12, 19, 23, 59, 59, -1), 1000);
    const RunResult run = RunLoop(plan, "Nacht", clock);
    EXPECT_EQ(run.exitCode, kExitNotAllConfirmed) << "the silent phone confirmed nothing";
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.front(), "19.12.2026 23:59:59 > Beginne Verarbeitung");

    const std::map<std::string, std::string> decisions = Decisions(run.lines);
    const std::map<std::string, std::string> expected = {
        {"Zuerst", "19.12.2026 23:59 Ja"},
        {"Samstags", "20.12.2026 00:00 Ja"},         // the run began on Saturday
        {"Sonntags", "20.12.2026 00:00 Nein"},       // though it is Sunday now
        {"BisSamstag", "20.12.2026 00:00 Ja"},       // the run began within the period
        {"AbSonntag", "20.12.2026 00:00 Nein"},      // and before this one
        {"NachMitternacht", "20.12.2026 00:00 Ja"},  // the time of day is now's
        {"Spaetabend", "20.12.2026 00:00 Nein"},     // not the start's
    };
    EXPECT_EQ(decisions, expected);
}

// Spans of a run's sleeps: a fixed sleep as "sleep N", consecutive looks at a silent line
// summed up as "wait N".
std::vector<std::pair<std::string, std::uint32_t>> Spans(const std::vector<std::uint32_t>& sleeps) {
    std::vector<std::pair<std::string, std::uint32_t>> spans;
    for (std::uint32_t ms : sleeps) {
        if (ms == kPollStepMs && !spans.empty() && spans.back().first == "wait") {
            spans.back().second += ms;
        } else {
            spans.emplace_back(ms == kPollStepMs ? "wait" : "sleep", ms);
        }
    }
    return spans;
}

TEST(DispatchRunTest, ReplyTimeOutAndWaitEachGoWhereTheyBelong) {
    SilentPhone phone;
    CAlarmPlan plan = PlanOnCom1(700, 1900);
    plan.Groups.push_back({"Alle", true, {Person("Anna", "0170111")}, {}, {}});
    plan.Loops.push_back({"Schleife 1", {"Alle"}});

    // The tick wraps to zero during the run.
    RunClock clock(MakeLocalSeconds(2026, 12, 15, 12, 0, 0, -1), 0xFFFFFFFFu - 3000);
    const RunResult run = RunLoop(plan, "Schleife 1", clock);
    EXPECT_EQ(run.exitCode, kExitNotAllConfirmed) << "the silent phone confirmed nothing";
    // The message went out after the probes. (How many probes reached the phone is not
    // checked here: each probe opens the port afresh, and the open discards what the line
    // has not passed on yet, which on this clock may be the previous probe.)
    EXPECT_TRUE(phone.phone.WaitForReceived("AT+CSMS=0\rAT+CMGF=0\rAT+CMGS=", 5s));

    // A wait on the silent line lasts longer than its time-out, by at most one look.
    const auto inWait = [](std::uint32_t span, std::uint32_t timeout) {
        return span > timeout && span <= timeout + kPollStepMs;
    };
    const auto spans = Spans(clock.Sleeps());
    const std::vector<std::string> kinds = {"sleep", "sleep", "sleep",  // settle, wake-up
                                            "wait",  "sleep", "wait",  "sleep", "wait", "sleep",
                                            "wait",  "sleep", "wait",  "sleep",  // five probes
                                            "wait",  "sleep",  // the message, the pause after it
                                            "sleep"};          // before the end
    std::vector<std::string> seenKinds;
    for (const auto& span : spans) seenKinds.push_back(span.first);
    ASSERT_EQ(seenKinds, kinds);
    EXPECT_EQ(spans[0].second, 500u);
    EXPECT_EQ(spans[1].second, 633u);  // a third of the wait, twice
    EXPECT_EQ(spans[2].second, 633u);
    for (std::size_t probe = 0; probe < 5; ++probe) {
        EXPECT_TRUE(inWait(spans[3 + 2 * probe].second, 700)) << spans[3 + 2 * probe].second;
        EXPECT_EQ(spans[4 + 2 * probe].second, 1900u);
    }
    // Three commands answered within the time-out each, the message within the wait.
    const std::uint32_t message = spans[13].second;
    EXPECT_GT(message, 3 * 700u + 1900u);
    EXPECT_LE(message, 3 * (700u + kPollStepMs) + 1900u + kPollStepMs);
    EXPECT_EQ(spans[14].second, 1900u);
    EXPECT_EQ(spans[15].second, 1000u);
}

}  // namespace
}  // namespace pagora
