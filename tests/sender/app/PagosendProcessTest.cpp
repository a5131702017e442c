// pagosend started as a process from a temporary program directory, with a plan written by the
// plan writer and the fake phone's pseudo-terminal as its serial port.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/FormatConstants.h"
#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "plan/PlanWriter.h"
#include "settings/SystemSettings.h"
#include "tests/plan/PlanTestSupport.h"
#include "tests/sender/app/PagosendRunner.h"
#include "tests/sender/dispatch/FileTimes.h"
#include "tests/support/FakePhone.h"
#include "tests/support/PduDecoder.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

namespace fs = std::filesystem;
using test::FakePhone;
using test::FakePhoneOptions;
using test::MakeEntry;
using test::PagosendRunner;
using test::PhoneReply;
using Lines = std::vector<std::string>;

// The name is in Windows-1252, where \xFC is "ü". The literal is split because a hex escape takes
// in each hex digit that follows: unsplit, the "d" would become part of the escape.
const std::string kLoop =
    "Schleife S\xFC"
    "d";
const std::string kNoAnswer = "Fehler: Keine Antwort vom Mobilfunktelefon";
// The run log holds Windows-1252, so this constant does too; the split keeps the "ff" out of the
// hex escape.
const std::string kCannotOpen =
    "Fehler: Angegebener Serieller COM-Port kann nicht ge\xF6"
    "ffnet werden";

std::string Checking(const std::string& group) {
    // Split after \xDC and \xFC, since the "b" and the "f" that follow are hex digits as well.
    return "\xDC"
           "berpr\xFC"
           "fe, ob folgende Gruppe zu alarmieren ist: " +
           group;
}
const std::string kYes = "Ja, ist zu alarmieren";
const std::string kNo = "Nein, ist nicht zu alarmieren";
// The number comes from comPort in the plan, while the device really opened is named in the "Modem
// 1:" line that follows it in the log.
const std::string kPortLine = "Verwende COM-Port 1 zur Ansteuerung des Mobilfunktelefons";

// The run log's last line.
std::string Result(int confirmed, int handed) {
    // A run with nobody to alarm also ends with this line, as "0 von 0". Failed test runs and runs
    // refused for their plan or loop end without it.
    return "Ergebnis: " + std::to_string(confirmed) + " von " + std::to_string(handed) +
           " SMS best\xE4tigt";
}

// These three lines come first in each log the tests compare. The numbers are the plan's own once
// it is read; with an unreadable plan the tests expect 6000 and 5000 instead.
Lines Opening(int wait, int timeout) {
    return {"Beginne Verarbeitung",
            "Wartezeit zwischen SMS-Versand: " + std::to_string(wait) + " MSec",
            "Timeout Kommunikation mit Mobilfunktelefon: " + std::to_string(timeout) + " MSec"};
}

// What gammu reads from the PDUs the phone received: "number | text" (UTF-8) per message.
std::vector<std::string> Readings(const std::vector<std::string>& pdus) {
    // A PDU that cannot be decoded still yields an entry, beginning with "ERR", so the list keeps
    // its length and order and a failed comparison shows the reason.
    std::vector<std::string> readings;
    for (const test::DecodedPdu& decoded : test::DecodePdus(pdus, PAGORA_PDU_DECODER)) {
        readings.push_back(decoded.ok ? decoded.number + " | " + decoded.text
                                      : "ERR " + decoded.error);
    }
    return readings;
}

// The alarm text as its reader sees it, dated with the run start from the log's name
// ("YYYY-MM-DD-hh-mm-ss.log").
std::string AlarmText(const std::string& logName, const std::string& loopUtf8) {
    // The parts are cut out by position: "2027-01-04-14-02-10.log" gives "04.01.2027 14:02:10". An
    // empty name makes substr throw, so OnlyRunLog must have filled mLogName before a test passes
    // it here.
    const std::string date = logName.substr(8, 2) + "." + logName.substr(5, 2) + "." +
                             logName.substr(0, 4) + " " + logName.substr(11, 2) + ":" +
                             logName.substr(14, 2) + ":" + logName.substr(17, 2);
    return "ALARMIERUNG der Schleife: " + loopUtf8 + " - " + date;
}
// This is kLoop in UTF-8, as the decoded PDUs give it; the two constants must name the same loop.
const std::string kLoopUtf8 = "Schleife Süd";

// In the tests here the reference is the message's place among those the fake phone has taken,
// counted from 1.
std::string Confirmed(const std::string& display, int reference) {
    return "SMS an '" + display + "' best\xE4tigt (Referenz " + std::to_string(reference) + ")";
}

// Expected lines that end in '*' stand for every line that begins with the rest.
void ExpectLines(const Lines& actual, const Lines& expected) {
    // The numbers of lines must agree, so a '*' covers the rest of one line but not further lines.
    // An expected "Modem 1: *" matches "Modem 1: " with whatever path follows.
    bool same = actual.size() == expected.size();
    for (std::size_t i = 0; same && i < actual.size(); ++i) {
        const std::string& want = expected[i];
        // The test for an empty string comes first because back() on one is undefined. rfind from
        // position 0 looks for the beginning alone and does not search the rest of the line.
        same = !want.empty() && want.back() == '*'
                   ? actual[i].rfind(want.substr(0, want.size() - 1), 0) == 0
                   : actual[i] == want;
    }
    // On a mismatch both logs are shown in full in one failure, since a missing line shifts the
    // ones after it and a report line by line would be hard to read.
    if (same) return;
    std::string shown;
    for (const std::string& line : actual) shown += "  " + line + "\n";
    std::string wanted;
    for (const std::string& line : expected) wanted += "  " + line + "\n";
    ADD_FAILURE() << "run log:\n" << shown << "expected:\n" << wanted;
}

// Fixed blocks such as Opening and lists written in place become one list, in the order given.
Lines Joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The digits are given as the log shows them, without separators or plus sign; the plus survives
// as "International". So "+44 777" becomes "44777" and International, and "0170/1234" becomes
// "01701234" and National.
std::string Sending(const std::string& display, const std::string& digits, bool international) {
    return "Sende SMS an '" + display + "' (Tel: " + digits +
           ", Nummernformat: " + (international ? "International" : "National") + ")";
}

// The two flags go with the two number fields: here the first flag is set and the first number
// filled. For someone reached by the second number, build PlanPerson directly, as is done for
// Bernd below. An empty remark shows in the log as "()".
PlanPerson Person(int id, const std::string& number, const std::string& first,
                  const std::string& last, const std::string& remark = "") {
    return PlanPerson{id, true, false, number, "", remark, first, last};
}

// A group alarmed on every weekday, at any time.
PlanGroup Group(const std::string& name, bool active, std::vector<PlanPerson> persons) {
    // Weekdays, periods and daily windows keep their defaults, which do not restrict the alarm; a
    // test narrows just the one it is about.
    PlanGroup group;
    group.name = name;
    group.active = active;
    group.persons = std::move(persons);
    return group;
}

// The search goes on one character after the last hit, so a shorter command inside a longer
// sequence is counted too: "AT\r" is also found within Escape and "AT\r".
std::size_t Count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
         pos = haystack.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

// The final reply of a message is awaited for the wait; it must cover the port's polling step.
constexpr int kWait = 300;
// It has the same value as kWait, so swapping the two in the opening lines would go unnoticed
// here.
constexpr int kTimeout = 300;

// The usual order in a test is to write the plan, start the phone, run pagosend, then read the log
// and the PDUs. The environment has to be set before Run, as the new process gets it at its start,
// and the phone must live on until its PDUs have been read.
class PagosendProcessTest : public ::testing::Test {
protected:
    // The variable leads the run to the phone's pseudo-terminal, whatever port number the plan
    // holds.
    void StartPhone(PhoneReply reply = PhoneReply::Ok) {
        FakePhoneOptions options;
        options.reply = reply;
        mPhone = std::make_unique<FakePhone>(options);
        mRunner.SetEnv("PAGORA_COM_DEVICE", mPhone->SlavePath());
    }

    // The smallest plan that sends: one loop with one group and one person, so a run that succeeds
    // hands over one SMS, to "Anna Alt ()" at 01701. Another loop name makes the run refuse kLoop
    // as unknown.
    AlarmPlan SmallPlan(const std::string& loopName = kLoop) {
        AlarmPlan plan;
        plan.loops.push_back({loopName, {"G"}});
        PlanGroup group;
        group.name = "G";
        group.persons.push_back(Person(1, "0170 1", "Anna", "Alt"));
        plan.groups.push_back(group);
        plan.waitMs = kWait;
        plan.timeoutMs = kTimeout;
        plan.comPort = 1;
        return plan;
    }

    // The one run log of the test; its lines without time stamps.
    Lines OnlyRunLog() {
        // With no log or several, the test fails and gets an empty list, and mLogName stays as it
        // was. Tests that start pagosend twice in the same directory must call this before the
        // second run.
        const std::vector<std::string> logs = mRunner.RunLogs();
        EXPECT_EQ(logs.size(), 1u);
        if (logs.size() != 1) return {};
        mLogName = logs[0];
        return mRunner.RunLogTexts(logs[0]);
    }

    PagosendRunner mRunner;
    // Null until a test needs a phone; the tests that end before a modem is used leave it so.
    std::unique_ptr<FakePhone> mPhone;
    // Filled by OnlyRunLog. The name carries the second of the run's start, from which AlarmText
    // builds the expected date.
    std::string mLogName;
};

// Today's local date; within a minute of midnight it first waits for the new day, so that a
// run started now begins on the day returned.
std::tm TodayForARun() {
    const auto localNow = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local;
    };
    const std::tm first = localNow();
    // Without the wait, a run started after midnight would be judged by a weekday the plan was not
    // written for. At 23:59 less than a minute is left, so 70 seconds are enough for the day to
    // change.
    if (first.tm_hour == 23 && first.tm_min == 59) {
        EXPECT_TRUE(test::WaitUntil([&] { return localNow().tm_mday != first.tm_mday; },
                                    std::chrono::seconds(70)));
    }
    // The clock is read again, as the day may have changed during the wait.
    return localNow();
}

TEST_F(PagosendProcessTest, GroupDecisionRecipientsAndMessageText) {
    const std::tm local = TodayForARun();
    // tm_wday counts from Sunday as 0, the plan's weekdays from Monday as 0: Sunday gives (0 + 6)
    // % 7 = 6 and Monday (1 + 6) % 7 = 0.
    const int todayFlag = (local.tm_wday + 6) % 7;  // Monday first
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);

    AlarmPlan plan;
    plan.waitMs = kWait;
    plan.timeoutMs = kTimeout;
    plan.comPort = 1;
    // "Fehlt" has no group in the plan and is answered with a no, without ending the run. "Aktiv"
    // stands here twice and is judged twice, but its persons get one SMS each.
    plan.loops.push_back({kLoop,
                          {"Aktiv", "Inaktiv", "Anderer Tag", "Periode jetzt", "Periode vorbei",
                           "Ganzer Tag", "Nachtschicht", "Fehlt", "Aktiv"}});
    // Anna is in "Aktiv" and in "Periode jetzt" too, yet is expected once among the four
    // recipients. Her number tests the clean-up of signs: "+49 (0)170 12-34" becomes 4901701234,
    // the zero in brackets included.
    const PlanPerson anna{1,  true,           false,  "+49 (0)170 12-34",
                          "", "Zugf\xFChrer", "Anna", "M\xFCller"};
    // Bernd has the second flag and the second number, the reverse of what Person builds, and so
    // covers the other choice of number.
    const PlanPerson bernd{2, false, true, "", "0170/1234", "", "Bernd", "Bauer"};
    PlanGroup active = Group("Aktiv", true, {anna, bernd});
    // The persons of the groups that must stay silent have numbers of their own, so a wrong
    // decision would show in the PDUs as well as in the log.
    PlanGroup inactive = Group("Inaktiv", false, {Person(3, "0111", "C", "C")});
    PlanGroup otherDay = Group("Anderer Tag", true, {Person(4, "0222", "D", "D")});
    // Just today's flag is cleared; the other six stay set, so the refusal can come from today's
    // weekday alone.
    otherDay.weekdays[static_cast<std::size_t>(todayFlag)] = false;
    PlanGroup periodNow = Group("Periode jetzt", true, {anna, Person(5, "0555", "Clara", "Clou")});
    periodNow.periods.emplace_back(MakeEntry(2000, 1, 1, 0, 0, 0),
                                   MakeEntry(9999, 12, 31, 0, 0, 0));
    PlanGroup periodPast = Group("Periode vorbei", true, {Person(6, "0666", "E", "E")});
    periodPast.periods.emplace_back(MakeEntry(2000, 1, 1, 0, 0, 0), MakeEntry(2001, 1, 1, 0, 0, 0));
    // The date in a daily window does not count, just the time of day: this window is dated 2000
    // and still covers the moment of the run.
    PlanGroup allDay =
        Group("Ganzer Tag", true, {Person(7, "+44 777", "Fritz", "Fink", "Maschinist")});
    allDay.dailyWindows.emplace_back(MakeEntry(2000, 1, 1, 0, 0, 0),
                                     MakeEntry(2000, 1, 1, 23, 59, 59));
    PlanGroup night = Group("Nachtschicht", true, {Person(8, "0888", "G", "G")});
    // This window ends earlier in the day than it begins. The expected answer is no at whatever
    // hour the test runs, so such a window does not reach over midnight.
    night.dailyWindows.emplace_back(MakeEntry(2000, 1, 1, 22, 0, 0),
                                    MakeEntry(2000, 1, 1, 6, 0, 0));
    plan.groups = {active, inactive, otherDay, periodNow, periodPast, allDay, night};
    mRunner.WritePlanFile(plan);
    StartPhone();

    // The loop's name is handed over scrambled; pagosend turns it back before it looks for the
    // loop in the plan.
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    // Every group is judged first, at the one moment of the alarm; then the messages go out one
    // after the other, each as soon as the one before it is confirmed.
    const Lines expected = Joined({
        Opening(kWait, kTimeout),
        {"Szenario: ALARMIERUNG der Schleife '" + kLoop + "'",
         Checking("Aktiv"),
         kYes,
         Checking("Inaktiv"),
         kNo,
         Checking("Anderer Tag"),
         kNo,
         Checking("Periode jetzt"),
         kYes,
         Checking("Periode vorbei"),
         kNo,
         Checking("Ganzer Tag"),
         kYes,
         Checking("Nachtschicht"),
         kNo,
         Checking("Fehlt"),
         kNo,
         Checking("Aktiv"),
         kYes,
         kPortLine,
         "Modem 1: " + mPhone->SlavePath(),
         Sending("Anna M\xFCller (Zugf\xFChrer)", "4901701234", true),
         Confirmed("Anna M\xFCller (Zugf\xFChrer)", 1),
         Sending("Bernd Bauer ()", "01701234", false),
         Confirmed("Bernd Bauer ()", 2),
         Sending("Clara Clou ()", "0555", false),
         Confirmed("Clara Clou ()", 3),
         Sending("Fritz Fink (Maschinist)", "44777", true),
         Confirmed("Fritz Fink (Maschinist)", 4),
         Result(4, 4)},
    });
    // Compared exactly, with no '*' allowed. This call also fills mLogName, which the checks after
    // it use.
    EXPECT_EQ(OnlyRunLog(), expected);
    // The plan was written for the day the run began on (the log is named after the start).
    EXPECT_EQ(mLogName.substr(0, 10), today);

    // Each SMS carries the start of the run, not the moment of its own sending, so one text serves
    // for the four.
    const std::string text = AlarmText(mLogName, kLoopUtf8);
    const std::vector<std::string> expectedReadings = {
        "+4901701234 | " + text,
        "01701234 | " + text,
        "0555 | " + text,
        "+44777 | " + text,
    };
    EXPECT_EQ(Readings(mPhone->Pdus()), expectedReadings);
    // One take-over of the line (Escape and AT), one probe and one set-up for the whole run,
    // then nothing but the messages.
    EXPECT_EQ(Count(mPhone->Received(),
                    "\x1B"
                    "AT\r"),
              1u);
    // One of the two is the tail of the Escape sequence counted above, the other the probe.
    EXPECT_EQ(Count(mPhone->Received(), "AT\r"), 2u);
    // The set-up must stand unbroken right before the first message. CMGF=0 chooses PDU mode, and
    // CMMS=2 keeps the link to the network open between messages.
    EXPECT_EQ(Count(mPhone->Received(), "AT+CSMS=0\rAT+CMGF=0\rAT+CMMS=2\rAT+CMGS="), 1u);
    EXPECT_EQ(Count(mPhone->Received(), "AT+CMGS="), 4u);
}

TEST_F(PagosendProcessTest, ASilentPhoneIsAFaultAfterOneProbeCycleAndTheRunEndsByItsLimit) {
    AlarmPlan plan = SmallPlan();
    // With a second recipient the test shows that each one left without an SMS gets a line of
    // their own and that the count runs to two.
    plan.groups[0].persons.push_back(Person(2, "0170 2", "Bert", "Bock"));
    mRunner.WritePlanFile(plan);
    // This phone can be opened but gives no answer, unlike the missing device of the next test,
    // which fails at opening.
    StartPhone(PhoneReply::Silent);
    // Room for the whole probe cycle (the probes stop at the limit less its margin).
    mRunner.SetEnv(kRunLimitVariable, "6000");
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    EXPECT_EQ(result.exitCode, kSenderNotAllConfirmed) << result.errorOutput;
    // The limit leaves no time for the re-try every 10 s: the sentence does not promise one.
    const std::string fault = "Das Modem " + mPhone->SlavePath() +
                              " antwortet nicht: bisher 0 von 2 SMS best\xE4tigt. Die Frist des "
                              "Laufs l\xE4sst keinen neuen Versuch zu. Bitte Modem, USB-Kabel";
    // The five lines without an answer are one probe cycle. No "Sende SMS" line may appear, as
    // nothing is sent before the modem has answered. The '*' covers the rest of the advice.
    ExpectLines(OnlyRunLog(),
                Joined({
                    Opening(kWait, kTimeout),
                    {"Szenario: ALARMIERUNG der Schleife '" + kLoop + "'", Checking("G"), kYes,
                     kPortLine, "Modem 1: " + mPhone->SlavePath()},
                    Lines(5, kNoAnswer),
                    {"Fehler: " + fault + "*",
                     "Fehler: Keine SMS an 'Anna Alt ()' (Tel: 01701) gesendet: kein Modem bereit "
                     "bis zum Ende der Frist",
                     "Fehler: Keine SMS an 'Bert Bock ()' (Tel: 01702) gesendet: kein Modem bereit "
                     "bis zum Ende der Frist",
                     Result(0, 2)},
                }));
    // At least five, because the take-over of the line may add an "AT\r" to those of the probes.
    EXPECT_GE(Count(mPhone->Received(), "AT\r"), 5u);
    EXPECT_TRUE(mPhone->Pdus().empty());
    // The monitor hears of it while the run still goes on, with the count and the fix.
    EXPECT_NE(result.errorOutput.find(std::string(kSenderFaultLinePrefix) + "Das Modem " +
                                      mPhone->SlavePath() +
                                      " antwortet nicht: bisher 0 von 2 SMS bestätigt."),
              std::string::npos)
        << result.errorOutput;
}

// A device that does not exist: one sentence with the fix at the start, and the run ends at
// once instead of trying it until its limit.
TEST_F(PagosendProcessTest, APortThatDoesNotExistIsOneSentenceAndEndsTheRun) {
    mRunner.WritePlanFile(SmallPlan());
    // The path lies in the test's own temporary directory, where nothing of that name is created.
    const std::string device = (mRunner.Directory() / "no-such-port").string();
    mRunner.SetEnv("PAGORA_COM_DEVICE", device);
    // Ten minutes: a run that kept trying the missing device would hold up the test for that long.
    mRunner.SetEnv(kRunLimitVariable, "600000");
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    EXPECT_EQ(result.exitCode, kSenderNotAllConfirmed) << result.errorOutput;
    // Written in UTF-8 as standard error gives it, and converted for the comparison with the run
    // log, so both must carry the same words.
    const std::string sentence = "Das Modem " + device +
                                 " ist nicht vorhanden: bisher 0 von 1 SMS bestätigt. Kein Modem "
                                 "kann die übrigen SMS senden; der Lauf endet. Bitte "
                                 "'com_device' in [system] und 'com_port' prüfen";
    ExpectLines(OnlyRunLog(),
                Joined({
                    Opening(kWait, kTimeout),
                    {"Szenario: ALARMIERUNG der Schleife '" + kLoop + "'", Checking("G"), kYes,
                     kPortLine, "Modem 1: " + device},
                    {"Fehler: " + Cp1252OrAsIs(sentence) + "*",
                     "Fehler: Keine SMS an 'Anna Alt ()' (Tel: 01701) gesendet: kein Modem kann "
                     "senden",
                     Result(0, 1)},
                }));
    EXPECT_NE(result.errorOutput.find(std::string(kSenderFaultLinePrefix) + sentence),
              std::string::npos)
        << result.errorOutput;
}

// The test marker takes the place of a loop and the second argument that of the plan's recipients,
// so Anna from the small plan gets nothing.
TEST_F(PagosendProcessTest, TestRuns) {
    struct Case {
        const char* what;
        PhoneReply reply;
        bool devicePresent;
        std::vector<std::string> arguments;
        int exitCode;
        Lines afterOpening;
        std::string stderrText;  // UTF-8, empty: none expected
        std::size_t pdus;
    };
    const std::string marker = Scrambled("TEST_TEST");
    // Without a number the port is not even named and the run succeeds with "0 von 0". On a
    // failure the log ends with the fault, without a result line, and the silent phone gets one
    // unanswered line here, not the five of an alarm.
    const Case cases[] = {
        {"number",
         PhoneReply::Ok,
         true,
         {marker, "+49 170 555"},
         0,
         {"Szenario: TESTDURCHLAUF", kPortLine, "Modem 1: *",
          Sending("TESTPERSON", "49170555", true), Confirmed("TESTPERSON", 1), Result(1, 1)},
         "",
         1},
        {"no number",
         PhoneReply::Ok,
         true,
         {marker},
         0,
         {"Szenario: TESTDURCHLAUF", Result(0, 0)},
         "",
         0},
        {"silent phone",
         PhoneReply::Silent,
         true,
         {marker, "0170 1"},
         1,
         {"Szenario: TESTDURCHLAUF", kPortLine, "Modem 1: *", kNoAnswer, "Fehler: Das Modem *"},
         "Zelvano Pagora: Fehler: Keine Antwort vom Mobilfunktelefon",
         0},
        {"no port",
         PhoneReply::Ok,
         false,
         {marker, "0170 1"},
         1,
         {"Szenario: TESTDURCHLAUF", kPortLine, "Modem 1: *", "Fehler: Das Modem *"},
         "Zelvano Pagora: Fehler: Angegebener Serieller COM-Port kann nicht geöffnet werden",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, so that one run log is found each time.
        PagosendRunner runner;
        runner.WritePlanFile(SmallPlan());
        FakePhoneOptions options;
        options.reply = c.reply;
        FakePhone phone(options);
        // For the missing port the path leads to nothing; the fake phone exists all the same, and
        // its empty list of PDUs is checked below.
        runner.SetEnv("PAGORA_COM_DEVICE",
                      c.devicePresent ? phone.SlavePath() : (runner.Directory() / "none").string());
        const test::ProcessResult result = runner.Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errorOutput;
        const std::vector<std::string> logs = runner.RunLogs();
        ASSERT_EQ(logs.size(), 1u);
        ExpectLines(runner.RunLogTexts(logs[0]),
                    Joined({Opening(kWait, kTimeout), c.afterOpening}));
        if (!c.stderrText.empty()) {
            EXPECT_NE(result.errorOutput.find(c.stderrText + "\n"), std::string::npos)
                << result.errorOutput;
        }
        ASSERT_EQ(phone.Pdus().size(), c.pdus);
        // The text is that of an alarm, with the marker's plain form in the place of the loop's
        // name.
        if (c.pdus == 1) {
            EXPECT_EQ(Readings(phone.Pdus()),
                      std::vector<std::string>{"+49170555 | " + AlarmText(logs[0], "TEST_TEST")});
        }
    }
}

// Every way a run can end without sending has its own exit code and says why, in the run log
// and on standard error, with the fix.
TEST_F(PagosendProcessTest, EveryOutcomeHasItsCodeAndSentence) {
    const std::string plan = WritePlan(SmallPlan());
    // One byte stands before the 13 of the magic, so the version is at index 1 + 13 = 14. The
    // assertion guards the patch below: if the layout changes, the test stops here and does not
    // alter some other byte.
    ASSERT_EQ(plan.substr(1, 13), kPlanMagic);
    std::string older = plan;
    older[14] = static_cast<char>(kFormatVersion - 1);  // the version follows the magic
    // The loop is still in the plan but its group is switched off, so the run finds nobody to
    // alarm and counts as a success with "0 von 0".
    AlarmPlan inactive = SmallPlan();
    inactive.groups[0].active = false;
    const std::string rewrite =
        "; es wird keine SMS gesendet. Bitte die Konfiguration mit 'pagora-admin write-config' "
        "neu schreiben.";
    const std::string missing =
        "Der Alarmplan SMSConfig2.dat fehlt oder ist nicht lesbar" + rewrite;
    // Kept in Windows-1252 for the run log and turned into UTF-8 for standard error in the cases;
    // the split keeps the "d" out of the escape.
    const std::string damaged =
        "Der Alarmplan SMSConfig2.dat ist besch\xE4"
        "digt" +
        rewrite;
    const std::string format =
        "Der Alarmplan SMSConfig2.dat hat ein Format, das diese Version nicht liest" + rewrite;
    const std::string unknown =
        "Die Schleife 'Schleife 9' steht nicht im Alarmplan; es wird keine SMS gesendet. Bitte die "
        "Schleife in der Konfiguration eintragen und mit 'pagora-admin write-config' schreiben.";
    const std::string checking = "Szenario: ALARMIERUNG der Schleife '" + kLoop + "'";
    struct Case {
        const char* what;
        std::optional<std::string> planBytes;
        std::string settingsFile;  // empty: none
        std::vector<std::string> arguments;
        int exitCode;
        std::optional<Lines> runLog;  // nothing: no run log
        std::string stderrText;       // UTF-8
    };
    // A wrong number of arguments is a failure, an empty loop name a quiet success; neither leaves
    // a log. The name with a zero byte needs the length 4, or std::string would stop at the zero.
    // The plan cut to 30 bytes keeps its magic and version, so it is reported as damaged and not
    // as an unread format. A broken settings file ends the run before a log is created.
    const Case cases[] = {
        {"no argument", plan, "", {}, kSenderFailed, {}, ""},
        {"three arguments", plan, "", {Scrambled(kLoop), "1", "2"}, kSenderFailed, {}, ""},
        {"empty argument", plan, "", {""}, kSenderAllConfirmed, {}, ""},
        {"argument that unscrambles to a zero byte first",
         plan,
         "",
         {Scrambled(std::string("\0abc", 4))},
         kSenderAllConfirmed,
         {},
         ""},
        {"no plan file",
         {},
         "",
         {Scrambled(kLoop)},
         kSenderPlanUnreadable,
         Joined({Opening(6000, 5000), {"Fehler: " + missing}}),
         Cp1252ToUtf8(missing)},
        {"plan cut short",
         plan.substr(0, 30),
         "",
         {Scrambled(kLoop)},
         kSenderPlanUnreadable,
         Joined({Opening(6000, 5000), {"Fehler: " + damaged}}),
         Cp1252ToUtf8(damaged)},
        {"plan of an older version",
         older,
         "",
         {Scrambled(kLoop)},
         kSenderPlanUnreadable,
         Joined({Opening(6000, 5000), {"Fehler: " + format}}),
         Cp1252ToUtf8(format)},
        {"loop not in the plan",
         plan,
         "",
         {Scrambled("Schleife 9")},
         kSenderLoopUnknown,
         Joined({Opening(kWait, kTimeout), {"Fehler: " + unknown}}),
         unknown},
        {"no group due",
         WritePlan(inactive),
         "",
         {Scrambled(kLoop)},
         kSenderAllConfirmed,
         Joined({Opening(kWait, kTimeout), {checking, Checking("G"), kNo, Result(0, 0)}}),
         ""},
        {"settings file that cannot be read",
         plan,
         "[system\n",
         {Scrambled(kLoop)},
         kSenderSettingsUnreadable,
         {},
         "Es wird keine SMS gesendet. Bitte die Datei mit 'pagora-admin write-config' neu "
         "schreiben."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PagosendRunner runner;
        // No bytes means that no plan file is written at all, which is the case of the missing
        // plan.
        if (c.planBytes) runner.WritePlanBytes(*c.planBytes);
        if (!c.settingsFile.empty()) {
            // The temporary stream closes at the end of the statement, so the file is complete
            // before pagosend starts.
            std::ofstream(runner.Directory() / kSystemSettingsFileName) << c.settingsFile;
        }
        runner.SetEnv("PAGORA_COM_DEVICE", (runner.Directory() / "none").string());
        const test::ProcessResult result = runner.Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errorOutput;
        const std::vector<std::string> logs = runner.RunLogs();
        // Stops the test before logs[0] is read from an empty list.
        ASSERT_EQ(logs.size(), c.runLog ? 1u : 0u);
        if (c.runLog) ExpectLines(runner.RunLogTexts(logs[0]), *c.runLog);
        // An empty text is found at position 0, so the cases that expect no sentence pass here.
        EXPECT_NE(result.errorOutput.find(c.stderrText), std::string::npos) << result.errorOutput;
    }
}

// The monitor hands its settings to its senders: a settings file broken by hand since then
// does not send the run to another device.
TEST_F(PagosendProcessTest, TheMonitorsSettingsWinOverABrokenFile) {
    mRunner.WritePlanFile(SmallPlan());
    // StartPhone is not used, as it would name the device in PAGORA_COM_DEVICE; here the path has
    // to come from the settings handed over.
    mPhone = std::make_unique<FakePhone>();
    // The same broken file ends the run with kSenderSettingsUnreadable in the test above when no
    // settings are handed over.
    std::ofstream(mRunner.Directory() / kSystemSettingsFileName) << "[system\n";
    SystemSettings handed;
    handed.comDevices = {mPhone->SlavePath()};
    mRunner.SetEnv(kSenderSettingsVariable, FormatSystemSettings(handed));
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    EXPECT_EQ(result.exitCode, kSenderAllConfirmed) << result.errorOutput;
    // The phone's path stands in the handed settings alone, so its one PDU proves that they were
    // used.
    EXPECT_EQ(mPhone->Pdus().size(), 1u);
}

// With replies on, the alarm SMS gets the line that says how to answer, below today's text;
// a test SMS, which nobody answers, stays without it.
TEST_F(PagosendProcessTest, WithRepliesOnTheAlarmSmsSaysHowToAnswer) {
    mRunner.WritePlanFile(SmallPlan());
    mPhone = std::make_unique<FakePhone>();
    SystemSettings handed;
    handed.comDevices = {mPhone->SlavePath()};
    handed.replies.enabled = true;
    mRunner.SetEnv(kSenderSettingsVariable, FormatSystemSettings(handed));
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    ASSERT_EQ(result.exitCode, kSenderAllConfirmed) << result.errorOutput;
    // Called just to fill mLogName, and before the second run, which adds another log to the
    // directory.
    OnlyRunLog();
    const std::vector<std::string> expected = {
        "01701 | " + AlarmText(mLogName, kLoopUtf8) +
        "\nAntwort: 1/ja = komme, 2 = später, 0 = nein; mit Minuten: ja 10"};
    EXPECT_EQ(Readings(mPhone->Pdus()), expected);

    const test::ProcessResult test = mRunner.Run({Scrambled("TEST_TEST"), "0170 2"});
    ASSERT_EQ(test.exitCode, 0) << test.errorOutput;
    // The phone keeps the PDUs of both runs: the alarm is at index 0 and the test SMS at index 1.
    const std::vector<std::string> readings = Readings(mPhone->Pdus());
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[1].find("Antwort"), std::string::npos) << readings[1];
}

TEST_F(PagosendProcessTest, RawArgumentBytesReachTheRun) {
    // Scrambled, this name reads as an option Qt would take for its own.
    const std::string optionLike = Unscrambled("-reverse");
    mRunner.WritePlanFile(SmallPlan(optionLike));
    StartPhone();
    const test::ProcessResult result = mRunner.Run({"-reverse"});
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    const Lines log = OnlyRunLog();
    // The scenario is the fourth line, after the three of Opening, so the log must have at least
    // four before index 3 is read.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[3], "Szenario: ALARMIERUNG der Schleife '" + optionLike + "'");
    EXPECT_EQ(mPhone->Pdus().size(), 1u);
}

TEST_F(PagosendProcessTest, OldLogsArePurgedBeforeTheRun) {
    // The plan holds another loop, so the run ends quickly as unknown; the purge has to happen
    // even then.
    mRunner.WritePlanFile(SmallPlan("andere"));
    mRunner.SetEnv("PAGORA_COM_DEVICE", (mRunner.Directory() / "none").string());
    const std::time_t now = std::time(nullptr);
    const auto touch = [&](const std::string& name, std::time_t mtime, bool directory) {
        test::MakeEntryWrittenAt(mRunner.Directory() / name, mtime, directory);
    };
    // Files of 30 days go and one of 28 days stays, so the limit lies between. "notes.log" shows
    // that an undated name is purged too, and "x.log" that a directory is left alone whatever its
    // name and age.
    touch("2000-01-01-00-00-00.log", now - 30 * 86400, false);
    touch("notes.log", now - 30 * 86400, false);
    touch("x.log", now - 30 * 86400, true);
    touch("recent.log", now - 28 * 86400, false);
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    EXPECT_EQ(result.exitCode, kSenderLoopUnknown) << result.errorOutput;
    EXPECT_FALSE(fs::exists(mRunner.Directory() / "2000-01-01-00-00-00.log"));
    EXPECT_FALSE(fs::exists(mRunner.Directory() / "notes.log"));
    EXPECT_TRUE(fs::is_directory(mRunner.Directory() / "x.log"));
    EXPECT_TRUE(fs::exists(mRunner.Directory() / "recent.log"));
    // The new log is the only dated one.
    EXPECT_EQ(OnlyRunLog().size(), 4u);
}

TEST_F(PagosendProcessTest, MessageToAVanishedReaderDoesNotKillTheSender) {
    // No plan: the not-configured message goes to a standard error nobody reads any more.
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)}, {}, true);
    // Writing to a pipe nobody reads raises SIGPIPE, which by default ends the process. The usual
    // exit code shows that the run went on to its regular end.
    EXPECT_EQ(result.exitCode, kSenderPlanUnreadable);
}

TEST_F(PagosendProcessTest, UnwritableProgramDirectoryStillSends) {
    mRunner.WritePlanFile(SmallPlan());
    StartPhone();
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        // Permissions do not stop root: run as nobody, with the phone open to everyone.
        ASSERT_EQ(chmod(mPhone->SlavePath().c_str(), 0666), 0);
        // setpriv drops the user, the group and the further groups before it starts pagosend; the
        // "--" ends its own options.
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        // The directory named in root's environment belongs to root, and the run now has another
        // user.
        mRunner.SetEnv("XDG_RUNTIME_DIR", "");
    }
    // Done after the plan is written, as nothing can be created here afterwards. Read and execute
    // remain, so pagosend can still enter the directory and read its plan, but not create a log.
    fs::permissions(mRunner.Directory(), fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)}, prefix);
    // A log that cannot be created does not change the exit code, as the SMS was confirmed.
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_TRUE(mRunner.RunLogs().empty());
    EXPECT_EQ(mPhone->Pdus().size(), 1u);  // the run went on without its log file
}

}  // namespace
}  // namespace pagora
