// A whole dispatch run in-process on a clock of the test's own: the calendar decides which
// groups are due, and every wait of the run has its own length against a silent phone.

#include "sender/dispatch/DispatchRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "modem/ModemPort.h"
#include "tests/plan/PlanTestSupport.h"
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
    test::FakePhone phone{{.reply = test::PhoneReply::Silent}};
    ComDevice device{phone.SlavePath()};
};

AlarmPlan PlanOnCom1(std::int32_t timeoutMs, std::int32_t waitMs) {
    AlarmPlan plan;
    plan.comPort = 1;
    plan.timeoutMs = timeoutMs;
    plan.waitMs = waitMs;
    return plan;
}

struct NoMessages : MessageReporter {
    void Show(const std::string&, const std::string& text, MessageIcon) override {
        ADD_FAILURE() << "unexpected message: " << text;
    }
};

PlanPerson Person(const std::string& name, const std::string& number) {
    return {1, true, false, number, "", "", name, "Muster"};
}

struct RunResult {
    int exitCode = -1;
    std::vector<std::string> lines;
};

struct RunOptions {
    std::optional<LocalSeconds> alarmMoment = {};
    std::uint32_t runLimitMs = 0;
    std::string simPinFile = {};
};

RunResult RunLoop(const AlarmPlan& plan, const std::string& loop, DispatchClock& clock,
                  const RunOptions& options = {}, std::vector<std::string>* faults = nullptr) {
    test::ScratchDirectory directory;
    NoMessages reporter;
    RunResult result;
    DispatchContext context;
    context.plan = &plan;
    context.loopArgument = Scrambled(loop);
    context.directory = directory.Path();
    context.pane = [&result](const std::string& line) { result.lines.push_back(line); };
    context.reporter = &reporter;
    context.clock = &clock;
    context.alarmMoment = options.alarmMoment;
    context.runLimitMs = options.runLimitMs;
    context.simPinFile = options.simPinFile;
    context.errorLine = [](const std::string&) {};
    context.fault = [faults](const std::string& sentence) {
        if (faults != nullptr) faults->push_back(sentence);
    };
    result.exitCode = DispatchRun(context);
    return result;
}

// group name -> "Ja" or "Nein", from the question and the answer after it.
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
        decisions[lines[i].substr(at + question.size())] =
            answer.ends_with(" > Ja, ist zu alarmieren")           ? "Ja"
            : answer.ends_with(" > Nein, ist nicht zu alarmieren") ? "Nein"
                                                                   : "?";
    }
    return decisions;
}

PlanGroup Window(const std::string& name, int fromHour, int fromMinute, int toHour, int toMinute,
                 int toSecond = 0) {
    PlanGroup group{name, true, {}, {}, {}};
    group.dailyWindows.emplace_back(MakeEntry(2000, 1, 1, fromHour, fromMinute, 0),
                                    MakeEntry(2000, 1, 1, toHour, toMinute, toSecond));
    return group;
}

// A run may start minutes after its alarm (it waited for the run before it); every group is
// judged at the moment the alarm was heard, not when the run gets to it.
TEST(DispatchRunTest, EveryGroupIsJudgedAtTheMomentOfTheAlarm) {
    PlanGroup saturday{"Samstags", true, {}, {}, {}};
    saturday.weekdays = {false, false, false, false, false, true, false};
    PlanGroup sunday{"Sonntags", true, {}, {}, {}};
    sunday.weekdays = {false, false, false, false, false, false, true};
    PlanGroup untilSaturday{"BisSamstag", true, {}, {}, {}};
    untilSaturday.periods.emplace_back(MakeEntry(2026, 12, 1, 0, 0, 0),
                                       MakeEntry(2026, 12, 19, 23, 59, 59));
    PlanGroup fromSunday{"AbSonntag", true, {}, {}, {}};
    fromSunday.periods.emplace_back(MakeEntry(2026, 12, 20, 0, 0, 0),
                                    MakeEntry(2026, 12, 31, 0, 0, 0));
    // A window across midnight is written as two.
    PlanGroup night = Window("Nacht", 22, 0, 23, 59, 59);
    night.dailyWindows.push_back(Window("", 0, 0, 6, 0).dailyWindows.front());
    const std::vector<PlanGroup> groups = {
        saturday, sunday, untilSaturday, fromSunday, night, Window("NachMitternacht", 0, 0, 0, 30)};
    struct Case {
        const char* what;
        LocalSeconds alarm;
        LocalSeconds start;
        std::map<std::string, std::string> expected;
        std::string momentLine;
    };
    const Case cases[] = {
        {"Saturday night, run on Sunday",
         MakeLocalSeconds({2026, 12, 19, 23, 59, 59}),
         MakeLocalSeconds({2026, 12, 20, 0, 0, 30}),
         {{"Samstags", "Ja"},
          {"Sonntags", "Nein"},
          {"BisSamstag", "Ja"},
          {"AbSonntag", "Nein"},
          {"Nacht", "Ja"},
          {"NachMitternacht", "Nein"}},
         "Zeitpunkt der Alarmierung: 19.12.2026 23:59:59"},
        {"05:57, run at 06:00:30",
         MakeLocalSeconds({2026, 12, 16, 5, 57, 0}),
         MakeLocalSeconds({2026, 12, 16, 6, 0, 30}),
         {{"Samstags", "Nein"},
          {"Sonntags", "Nein"},
          {"BisSamstag", "Ja"},
          {"AbSonntag", "Nein"},
          {"Nacht", "Ja"},
          {"NachMitternacht", "Nein"}},
         "Zeitpunkt der Alarmierung: 16.12.2026 05:57:00"},
    };
    for (const Case& c : cases) {
        AlarmPlan plan = PlanOnCom1(300, 600);
        plan.groups = groups;
        plan.loops.push_back(
            {"Nacht",
             {"Samstags", "Sonntags", "BisSamstag", "AbSonntag", "Nacht", "NachMitternacht"}});
        RunClock clock(c.start, 1000);
        const RunResult run = RunLoop(plan, "Nacht", clock, {.alarmMoment = c.alarm});
        EXPECT_EQ(run.exitCode, kSenderAllConfirmed) << c.what;
        EXPECT_EQ(Decisions(run.lines), c.expected) << c.what;
        ASSERT_GE(run.lines.size(), 4u) << c.what;
        EXPECT_TRUE(run.lines[3].ends_with(" > " + c.momentLine)) << run.lines[3];
    }
}

// Spans of a run's sleeps: fixed sleeps as "sleep N", consecutive looks at a silent line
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

TEST(DispatchRunTest, ASilentPhoneCostsOneProbeCycleIsReportedAndTheRunEndsByItsLimit) {
    SilentPhone phone;
    AlarmPlan plan = PlanOnCom1(700, 1900);
    plan.groups.push_back(
        {"Alle", true, {Person("Anna", "0170111"), Person("Bert", "0170222")}, {}, {}});
    plan.loops.push_back({"Schleife 1", {"Alle"}});

    // The tick wraps to zero during the run.
    RunClock clock(MakeLocalSeconds({2026, 12, 15, 12, 0, 0}), 0xFFFFFFFFu - 3000);
    std::vector<std::string> faults;
    const RunResult run = RunLoop(plan, "Schleife 1", clock, {.runLimitMs = 60000}, &faults);
    EXPECT_EQ(run.exitCode, kSenderNotAllConfirmed) << "the silent phone confirmed nothing";
    ASSERT_EQ(faults.size(), 1u) << "one outage, one report";
    EXPECT_NE(faults[0].find("antwortet nicht: bisher 0 von 2 SMS bestätigt. Der Sender versucht "
                             "es alle 10 s erneut."),
              std::string::npos)
        << faults[0];

    // The first probe cycle: open, a quiet line for 250 ms (looked at every 100 ms), Escape and
    // AT answered by nothing within the time-out; the wait between attempts.
    const auto spans = Spans(clock.Sleeps());
    ASSERT_GE(spans.size(), 19u);
    using Span = std::pair<std::string, std::uint32_t>;
    for (std::size_t probe = 0; probe < 5; ++probe) {
        const std::size_t at = probe * 4;
        EXPECT_EQ(spans[at], (Span{"wait", 200})) << probe;
        EXPECT_EQ(spans[at + 1], (Span{"sleep", 50})) << probe;
        EXPECT_EQ(spans[at + 2], (Span{"wait", 700})) << probe;
        if (probe < 4) {
            EXPECT_EQ(spans[at + 3], (Span{"sleep", 1900})) << probe;
        }
    }
    // Then quiet re-tries until the limit less its margin of a tenth; one re-try may be under
    // way when it passes, then the pause before the end.
    EXPECT_GE(clock.Elapsed(), 54000u);
    EXPECT_LE(clock.Elapsed(), 54000u + 500 + 250 + 700 + 1000);
    EXPECT_TRUE(run.lines.back().ends_with(" > Ergebnis: 0 von 2 SMS best\xE4tigt"));
}

// A limit shorter than one probe cycle of a silent phone (five tries, each with the time-out
// and the wait between them): the probes stop at the limit less its margin, and the sender
// ends by itself within the limit instead of being ended at it.
TEST(DispatchRunTest, ARunEndsWithinAShortLimitEvenDuringItsFirstProbes) {
    SilentPhone phone;
    AlarmPlan plan = PlanOnCom1(700, 1900);
    plan.groups.push_back({"Alle", true, {Person("Anna", "0170111")}, {}, {}});
    plan.loops.push_back({"Schleife 1", {"Alle"}});
    RunClock clock(MakeLocalSeconds({2026, 12, 15, 12, 0, 0}), 1000);
    std::vector<std::string> faults;
    constexpr std::uint32_t kLimitMs = 6000;
    const RunResult run = RunLoop(plan, "Schleife 1", clock, {.runLimitMs = kLimitMs}, &faults);
    EXPECT_EQ(run.exitCode, kSenderNotAllConfirmed);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("Die Frist des Laufs lässt keinen neuen Versuch zu."),
              std::string::npos)
        << faults[0];
    EXPECT_LE(clock.Elapsed(), kLimitMs);
    EXPECT_TRUE(run.lines.back().ends_with(" > Ergebnis: 0 von 1 SMS best\xE4tigt"));
}

// Ports that keep talking: a GPS or diagnostic port named by mistake never answers, a modem
// repeats its indications while the SIM's PIN is entered. No exchange outlasts its time-out:
// the first run ends by its limit, the second sends.
TEST(DispatchRunTest, APortThatKeepsTalkingCannotHoldTheRun) {
    test::ScratchDirectory pinDirectory;
    const std::string pinFile = pinDirectory.Path() + "/sim.pin";
    std::ofstream(pinFile) << "1234\n";
    ASSERT_EQ(::chmod(pinFile.c_str(), 0600), 0);
    struct Case {
        const char* what;
        test::PhoneReply reply;
        int exitCode;
        std::size_t faults;
        const char* line;  // a line the run log must hold
    };
    const Case cases[] = {
        {"GPS port", test::PhoneReply::Silent, kSenderNotAllConfirmed, 1,
         "Fehler: Keine Antwort vom Mobilfunktelefon"},
        {"talking modem", test::PhoneReply::Ok, kSenderAllConfirmed, 0,
         "SIM-PIN eingegeben, SIM-Karte bereit"},
    };
    for (const Case& c : cases) {
        test::FakePhone phone({.reply = c.reply, .simPin = "1234", .chatterEvery = 100ms});
        ComDevice device(phone.SlavePath());
        AlarmPlan plan = PlanOnCom1(500, 500);
        plan.groups.push_back({"Alle", true, {Person("Anna", "0170111")}, {}, {}});
        plan.loops.push_back({"Schleife 1", {"Alle"}});
        std::vector<std::string> faults;
        const RunResult run = RunLoop(plan, "Schleife 1", SystemDispatchClock(),
                                      {.runLimitMs = 6000, .simPinFile = pinFile}, &faults);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(faults.size(), c.faults) << c.what;
        const bool found = std::any_of(run.lines.begin(), run.lines.end(), [&](const auto& line) {
            return line.ends_with(std::string(" > ") + c.line);
        });
        std::string log;
        for (const std::string& line : run.lines) log += line + "\n";
        EXPECT_TRUE(found) << c.what << "\n" << log;
    }
}

}  // namespace
}  // namespace pagora
