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

#include "common/Scrambler.h"
#include "sender/dispatch/PlanWriter.h"
#include "tests/sender/dispatch/FileTimes.h"
#include "tests/sender/dispatch/PagosendRunner.h"
#include "tests/sender/dispatch/PlanTestSupport.h"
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

// The literal is split after the escape because a hex escape takes in every hex digit that
// follows, and "d" is one. The single byte FC is the u-umlaut in the run log's encoding.
const std::string kLoop =
    "Schleife S\xFC"
    "d";
const std::string kNoAnswer = "Fehler: Keine Antwort vom Mobilfunktelefon";
// Split for the same reason as the loop name: the "f" after the escape would otherwise become part
// of it.
const std::string kCannotOpen =
    "Fehler: Angegebener Serieller COM-Port kann nicht ge\xF6"
    "ffnet werden";

// The run log's question about one group; the answer follows as a line of its own. Both splits
// keep a hex escape apart from the "b" or "f" after it.
std::string Checking(const std::string& group) {
    return "\xDC"
           "berpr\xFC"
           "fe, ob folgende Gruppe zu alarmieren ist: " +
           group;
}
const std::string kYes = "Ja, ist zu alarmieren";
const std::string kNo = "Nein, ist nicht zu alarmieren";
const std::string kPortLine = "Verwende COM-Port 1 zur Ansteuerung des Mobilfunktelefons";

// The run log's last line.
std::string Result(int confirmed, int handed) {
    // The second number counts the messages the run tried to send, not the members of the groups:
    // a person met twice counts once.
    return "Ergebnis: " + std::to_string(confirmed) + " von " + std::to_string(handed) +
           " SMS best\xE4tigt";
}

// The three lines that start each run log checked here. They repeat the wait and time-out in
// force, so they also show whether the plan's values or the defaults were used.
Lines Opening(int wait, int timeout) {
    return {"Beginne Verarbeitung",
            "Wartezeit zwischen SMS-Versand: " + std::to_string(wait) + " MSec",
            "Timeout Kommunikation mit Mobilfunktelefon: " + std::to_string(timeout) + " MSec"};
}

// What gammu reads from the PDUs the phone received: "number | text" (UTF-8) per message.
std::vector<std::string> Readings(const std::vector<std::string>& pdus) {
    std::vector<std::string> readings;
    // A PDU that cannot be decoded becomes an "ERR" reading in its place instead of being dropped,
    // so the comparison fails with the decoder's reason and the order is kept.
    for (const test::DecodedPdu& decoded : test::DecodePdus(pdus, PAGORA_PDU_DECODER)) {
        readings.push_back(decoded.ok ? decoded.number + " | " + decoded.text
                                      : "ERR " + decoded.error);
    }
    return readings;
}

// The alarm text as its reader sees it, dated with the run start from the log's name
// ("YYYY-MM-DD-hh-mm-ss.log").
std::string AlarmText(const std::string& logName, const std::string& loopUtf8) {
    // The fields sit at fixed positions in the name: "2026-12-15-08-05-09.log" gives "15.12.2026
    // 08:05:09". The tests take the date from the log's name because they cannot know the second
    // in which the process started.
    const std::string date = logName.substr(8, 2) + "." + logName.substr(5, 2) + "." +
                             logName.substr(0, 4) + " " + logName.substr(11, 2) + ":" +
                             logName.substr(14, 2) + ":" + logName.substr(17, 2);
    return "ALARMIERUNG der Schleife: " + loopUtf8 + " - " + date;
}
// The same name as kLoop, but in UTF-8, because the decoder returns its texts in that encoding
// while the plan and the run log use single bytes.
const std::string kLoopUtf8 = "Schleife Süd";

// The PDU of the last AT+CMGS in the bytes a phone received: between the command's CR and
// Ctrl-Z.
std::string LastWrittenPdu(const std::string& received) {
    // Searching from the end picks the last attempt. The PDU lies between the carriage return that
    // closes the command and the Ctrl-Z that closes the message; if either is missing, the result
    // is empty and no part of a PDU is returned.
    const std::size_t command = received.rfind("AT+CMGS=");
    if (command == std::string::npos) return {};
    const std::size_t start = received.find('\r', command);
    const std::size_t end = received.find('\x1A', start);
    if (start == std::string::npos || end == std::string::npos) return {};
    return received.substr(start + 1, end - start - 1);
}

// Lets an expected log be written as a mix of helper results and literal lines, in the order in
// which they should appear.
Lines Joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The digits are expected without a plus sign even for an international number; the format word
// carries that fact. The plus shows up again in the decoded PDU.
std::string Sending(const std::string& display, const std::string& digits, bool international) {
    return "Sende SMS an '" + display + "' (Tel: " + digits +
           ", Nummernformat: " + (international ? "International" : "National") + ")";
}

CAlarmPerson Person(int id, const std::string& number, const std::string& first,
                    const std::string& last, const std::string& remark = "") {
    // The two flags go with the two number fields after them. Here the first number is the one in
    // use and the second stays empty.
    return CAlarmPerson{id, true, false, number, "", remark, first, last};
}

// A group alarmed on every weekday, at any time.
CAlarmGroup Group(const std::string& name, bool active, std::vector<CAlarmPerson> persons) {
    CAlarmGroup group;
    group.Name = name;
    group.Active = active;
    group.Persons = std::move(persons);
    return group;
}

// Counts matches by moving on one character after each hit. Used on the bytes the phone received,
// "AT\r" finds bare probes alone, since the other commands go on with a plus sign after "AT".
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
// Kept short because each probe of a silent phone waits this long, and the silent case sends five
// of them.
constexpr int kTimeout = 300;

// Gives a test its own program directory and, if wanted, a phone. Tests that go through a table of
// cases build a runner for each row instead, so that logs and settings of one row cannot reach the
// next.
class PagosendProcessTest : public ::testing::Test {
protected:
    // Has to be called before the run, because the process learns its serial port from the
    // environment set here. The phone is kept in the fixture so that its pseudo-terminal stays
    // open while the process uses it.
    void StartPhone(PhoneReply reply = PhoneReply::Ok) {
        FakePhoneOptions options;
        options.Reply = reply;
        mPhone = std::make_unique<FakePhone>(options);
        mRunner.SetEnv("PAGORA_COM_DEVICE", mPhone->SlavePath());
    }

    // The smallest plan that sends one SMS: one loop, one group, one person. Tests that need a run
    // without recipients pass a different loop name, so that the argument finds nothing.
    CAlarmPlan SmallPlan(const std::string& loopName = kLoop) {
        CAlarmPlan plan;
        plan.Loops.push_back({loopName, {"G"}});
        // No weekday, period or daily window is set, and the active flag keeps its default. The
        // tests that expect "Ja" for this group rely on those defaults.
        CAlarmGroup group;
        group.Name = "G";
        group.Persons.push_back(Person(1, "0170 1", "Anna", "Alt"));
        plan.Groups.push_back(group);
        plan.WaitMs = kWait;
        plan.TimeoutMs = kTimeout;
        plan.ComPort = 1;
        return plan;
    }

    // The one run log of the test; its lines without time stamps.
    Lines OnlyRunLog() {
        // A failed count is recorded with EXPECT, since ASSERT cannot be used in a function that
        // returns a value. The empty result then makes the caller's comparison fail as well. The
        // log's name is stored only on success, so this must run before the message text is built
        // from that name.
        const std::vector<std::string> logs = mRunner.RunLogs();
        EXPECT_EQ(logs.size(), 1u);
        if (logs.size() != 1) return {};
        mLogName = logs[0];
        return mRunner.RunLogTexts(logs[0]);
    }

    PagosendRunner mRunner;
    std::unique_ptr<FakePhone> mPhone;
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
    // Without this, a run started at 23:59:59 could begin on the next day, and the weekday chosen
    // by the test would be the wrong one. The limit of 70 seconds covers the minute that may be
    // left, with some to spare.
    if (first.tm_hour == 23 && first.tm_min == 59) {
        EXPECT_TRUE(test::WaitUntil([&] { return localNow().tm_mday != first.tm_mday; },
                                    std::chrono::seconds(70)));
    }
    return localNow();
}

TEST_F(PagosendProcessTest, GroupDecisionRecipientsAndMessageText) {
    const std::tm local = TodayForARun();
    // The C library counts from Sunday as 0, the plan from Monday as 0. Monday turns from 1 into
    // 0, Saturday from 6 into 5, and Sunday from 0 into 6.
    const int todayFlag = (local.tm_wday + 6) % 7;  // Monday first
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);

    CAlarmPlan plan;
    plan.WaitMs = kWait;
    plan.TimeoutMs = kTimeout;
    plan.ComPort = 1;
    // "Fehlt" has no group in the plan and must be answered with no. "Aktiv" is named twice: the
    // second time it is still due, but its members already have their SMS.
    plan.Loops.push_back({kLoop,
                          {"Aktiv", "Inaktiv", "Anderer Tag", "Periode jetzt", "Periode vorbei",
                           "Ganzer Tag", "Nachtschicht", "Fehlt", "Aktiv"}});
    // Spaces, brackets and the hyphen are dropped, while the zero in brackets stays: the number
    // becomes 4901701234. The leading plus makes it international.
    const CAlarmPerson anna{1,  true,           false,  "+49 (0)170 12-34",
                            "", "Zugf\xFChrer", "Anna", "M\xFCller"};
    // The flags are the other way round from Anna's, so the second number is used. "0170/1234"
    // becomes 01701234 and, without a plus, stays national.
    const CAlarmPerson bernd{2, false, true, "", "0170/1234", "", "Bernd", "Bauer"};
    CAlarmGroup active = Group("Aktiv", true, {anna, bernd});
    CAlarmGroup inactive = Group("Inaktiv", false, {Person(3, "0111", "C", "C")});
    CAlarmGroup otherDay = Group("Anderer Tag", true, {Person(4, "0222", "D", "D")});
    // Every weekday except today stays allowed, so the group is turned down because of the day
    // alone.
    otherDay.Weekdays[static_cast<std::size_t>(todayFlag)] = false;
    // Anna is also in "Aktiv", which comes first. She must not get a second SMS here, so the log
    // shows Clara as the sole recipient of this group.
    CAlarmGroup periodNow =
        Group("Periode jetzt", true, {anna, Person(5, "0555", "Clara", "Clou")});
    periodNow.Periods.emplace_back(MakeEntry(2000, 1, 1, 0, 0, 0),
                                   MakeEntry(9999, 12, 31, 0, 0, 0));
    CAlarmGroup periodPast = Group("Periode vorbei", true, {Person(6, "0666", "E", "E")});
    periodPast.Periods.emplace_back(MakeEntry(2000, 1, 1, 0, 0, 0), MakeEntry(2001, 1, 1, 0, 0, 0));
    CAlarmGroup allDay =
        Group("Ganzer Tag", true, {Person(7, "+44 777", "Fritz", "Fink", "Maschinist")});
    // Only the time of day counts in a daily window. Its date in 2000 is long past, and the group
    // is still due.
    allDay.DailyWindows.emplace_back(MakeEntry(2000, 1, 1, 0, 0, 0),
                                     MakeEntry(2000, 1, 1, 23, 59, 59));
    CAlarmGroup night = Group("Nachtschicht", true, {Person(8, "0888", "G", "G")});
    // The end lies before the start, so no time of day is inside this window and the group is
    // never due, whatever the hour of the test. A night shift has to be entered as two windows.
    night.DailyWindows.emplace_back(MakeEntry(2000, 1, 1, 22, 0, 0),
                                    MakeEntry(2000, 1, 1, 6, 0, 0));
    plan.Groups = {active, inactive, otherDay, periodNow, periodPast, allDay, night};
    mRunner.WritePlanFile(plan);
    StartPhone();

    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    // The port line appears once, before the first recipient, and is not repeated for later
    // groups. Four people are reached in total: Anna, Bernd, Clara and Fritz.
    const Lines expected = Joined({
        Opening(kWait, kTimeout),
        {"Szenario: ALARMIERUNG der Schleife '" + kLoop + "'",
         Checking("Aktiv"),
         kYes,
         kPortLine,
         Sending("Anna M\xFCller (Zugf\xFChrer)", "4901701234", true),
         Sending("Bernd Bauer ()", "01701234", false),
         Checking("Inaktiv"),
         kNo,
         Checking("Anderer Tag"),
         kNo,
         Checking("Periode jetzt"),
         kYes,
         Sending("Clara Clou ()", "0555", false),
         Checking("Periode vorbei"),
         kNo,
         Checking("Ganzer Tag"),
         kYes,
         Sending("Fritz Fink (Maschinist)", "44777", true),
         Checking("Nachtschicht"),
         kNo,
         Checking("Fehlt"),
         kNo,
         Checking("Aktiv"),
         kYes,
         Result(4, 4)},
    });
    EXPECT_EQ(OnlyRunLog(), expected);
    // The plan was written for the day the run began on (the log is named after the start).
    EXPECT_EQ(mLogName.substr(0, 10), today);

    const std::string text = AlarmText(mLogName, kLoopUtf8);
    const std::vector<std::string> expectedReadings = {
        "+4901701234 | " + text,
        "01701234 | " + text,
        "0555 | " + text,
        "+44777 | " + text,
    };
    EXPECT_EQ(Readings(mPhone->Pdus()), expectedReadings);
    // Every message: a probe, then the three set-up commands.
    EXPECT_EQ(Count(mPhone->Received(), "AT\r"), 4u);
    // Searching for the commands as one string also proves their order and that nothing was sent
    // between them.
    EXPECT_EQ(Count(mPhone->Received(), "AT+CSMS=0\rAT+CMGF=0\rAT+CMGS="), 4u);
}

// In an alarm run, a phone that does not answer its probes is no reason to give up: the SMS is
// written to it all the same, in case it can still send.
TEST_F(PagosendProcessTest, SilentPhoneGetsFiveProbesThenTheTransmission) {
    mRunner.WritePlanFile(SmallPlan());
    StartPhone(PhoneReply::Silent);
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    // Exit code 3 separates an alarm that reached nobody from a run that could not start, which
    // ends with 1.
    EXPECT_EQ(result.ExitCode, 3) << "nothing was confirmed\n" << result.Stderr;
    const Lines expected = Joined({
        Opening(kWait, kTimeout),
        {"Szenario: ALARMIERUNG der Schleife '" + kLoop + "'", Checking("G"), kYes, kPortLine},
        Lines(5, kNoAnswer),
        {Sending("Anna Alt ()", "01701", false),
         "Fehler: Keine Best\xE4tigung vom Mobilfunktelefon f\xFCr die SMS an 'Anna Alt ()'",
         Result(0, 1)},
    });
    EXPECT_EQ(OnlyRunLog(), expected);
    EXPECT_EQ(Count(mPhone->Received(), "AT\r"), 5u);
    // The transmission was attempted all the same.
    EXPECT_EQ(Readings({LastWrittenPdu(mPhone->Received())}),
              std::vector<std::string>{"01701 | " + AlarmText(mLogName, kLoopUtf8)});
}

// Two recipients show that a failure with the first does not end the run. Each of them gets five
// probes and one attempt to send, and each of these tries to open the port again: twelve failures
// in all.
TEST_F(PagosendProcessTest, PortThatCannotBeOpenedIsLoggedAndTheRunGoesOn) {
    CAlarmPlan plan = SmallPlan();
    plan.Groups[0].Persons.push_back(Person(2, "0170 2", "Bert", "Bock"));
    mRunner.WritePlanFile(plan);
    mRunner.SetEnv("PAGORA_COM_DEVICE", (mRunner.Directory() / "no-such-port").string());
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    EXPECT_EQ(result.ExitCode, 3) << "no SMS reached the phone\n" << result.Stderr;
    // Each failure is followed by the device and the reason, in the log and on stderr.
    const std::string device = (mRunner.Directory() / "no-such-port").string();
    // The pair is logged on two lines, first the general message, then the device with the
    // system's reason.
    Lines failure = {kCannotOpen, "Ger\xE4t " + device + ": nicht vorhanden"};
    Lines fiveFailures;
    for (int i = 0; i < 5; ++i)
        fiveFailures.insert(fiveFailures.end(), failure.begin(), failure.end());
    const Lines expected = Joined({
        Opening(kWait, kTimeout),
        {"Szenario: ALARMIERUNG der Schleife '" + kLoop + "'", Checking("G"), kYes, kPortLine},
        fiveFailures,
        {Sending("Anna Alt ()", "01701", false)},
        failure,
        fiveFailures,
        {Sending("Bert Bock ()", "01702", false)},
        failure,
        {Result(0, 2)},
    });
    EXPECT_EQ(OnlyRunLog(), expected);
    // Standard error gets the two parts joined by a colon on one line and in UTF-8, unlike the
    // log.
    EXPECT_NE(result.Stderr.find("pagosend: Fehler: Angegebener Serieller COM-Port kann nicht "
                                 "geöffnet werden: Gerät " +
                                 device + ": nicht vorhanden\n"),
              std::string::npos)
        << result.Stderr;
}

// A test run is stricter than an alarm: the first failure ends it with exit code 1, after a single
// probe and without a result line. An alarm would go on and try to send.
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
    // This name in place of a loop's selects the test run. It is scrambled like a loop name, while
    // the phone number after it is passed as plain text.
    const std::string marker = Scrambled("TEST_TEST");
    // Without a number there is nobody to send to, so the port is not touched, no port line is
    // logged and the run still counts as a success.
    const Case cases[] = {
        {"number",
         PhoneReply::Ok,
         true,
         {marker, "+49 170 555"},
         0,
         {"Szenario: TESTDURCHLAUF", kPortLine, Sending("TESTPERSON", "49170555", true),
          Result(1, 1)},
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
         {"Szenario: TESTDURCHLAUF", kPortLine, kNoAnswer},
         "Zelvano Pagora: Fehler: Keine Antwort vom Mobilfunktelefon",
         0},
        {"no port",
         PhoneReply::Ok,
         false,
         {marker, "0170 1"},
         1,
         {"Szenario: TESTDURCHLAUF", kPortLine, kCannotOpen},
         "Zelvano Pagora: Fehler: Angegebener Serieller COM-Port kann nicht geöffnet werden",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PagosendRunner runner;
        runner.WritePlanFile(SmallPlan());
        FakePhoneOptions options;
        options.Reply = c.reply;
        FakePhone phone(options);
        // The phone exists in each row, but for "no port" the process is pointed at a path that
        // does not exist, so the phone must receive nothing.
        runner.SetEnv("PAGORA_COM_DEVICE",
                      c.devicePresent ? phone.SlavePath() : (runner.Directory() / "none").string());
        const test::ProcessResult result = runner.Run(c.arguments);
        EXPECT_EQ(result.ExitCode, c.exitCode) << result.Stderr;
        const std::vector<std::string> logs = runner.RunLogs();
        ASSERT_EQ(logs.size(), 1u);
        Lines afterOpening = c.afterOpening;
        // The line with the device cannot be part of the table, because its path depends on the
        // runner's directory, which is created for the row.
        if (!c.devicePresent) {
            afterOpening.push_back("Ger\xE4t " + (runner.Directory() / "none").string() +
                                   ": nicht vorhanden");
        }
        EXPECT_EQ(runner.RunLogTexts(logs[0]), Joined({Opening(kWait, kTimeout), afterOpening}));
        if (!c.stderrText.empty()) {
            EXPECT_NE(result.Stderr.find(c.stderrText + "\n"), std::string::npos) << result.Stderr;
        }
        ASSERT_EQ(phone.Pdus().size(), c.pdus);
        if (c.pdus == 1) {
            // The message itself has the form of an alarm, with the marker where the loop's name
            // would be; that it is a test shows in the log's scenario line.
            EXPECT_EQ(Readings(phone.Pdus()),
                      std::vector<std::string>{"+49170555 | " + AlarmText(logs[0], "TEST_TEST")});
        }
    }
}

// The plan file is looked at before the arguments: without a plan, a call without arguments ends
// with 0, while the same call with a plan ends with 1.
TEST_F(PagosendProcessTest, ArgumentsAndPlanFileDecideTheExitCode) {
    struct Case {
        const char* what;
        bool planPresent;
        std::vector<std::string> arguments;
        int exitCode;
        bool runLog;
    };
    // The length is given for the text with the zero byte, as the string would otherwise end
    // before its first character. Such a name counts as empty: the process ends with 0 and writes
    // no run log.
    const Case cases[] = {
        {"no argument", true, {}, 1, false},
        {"three arguments", true, {Scrambled(kLoop), "1", "2"}, 1, false},
        {"empty argument", true, {""}, 0, false},
        {"argument that unscrambles to a zero byte first",
         true,
         {Scrambled(std::string("\0abc", 4))},
         0,
         false},
        {"no plan file", false, {Scrambled(kLoop)}, 0, false},
        {"no plan file and no argument", false, {}, 0, false},
        {"loop not in the plan", true, {Scrambled("Schleife 9")}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PagosendRunner runner;
        if (c.planPresent) runner.WritePlanFile(SmallPlan());
        // None of these rows should get as far as the port, so no phone is needed.
        runner.SetEnv("PAGORA_COM_DEVICE", (runner.Directory() / "none").string());
        const test::ProcessResult result = runner.Run(c.arguments);
        EXPECT_EQ(result.ExitCode, c.exitCode) << result.Stderr;
        const std::vector<std::string> logs = runner.RunLogs();
        ASSERT_EQ(logs.size(), c.runLog ? 1u : 0u);
        if (c.runLog) {
            // A loop that is not in the plan leaves no scenario line: the opening is followed
            // directly by a result of 0 of 0.
            EXPECT_EQ(runner.RunLogTexts(logs[0]),
                      Joined({Opening(kWait, kTimeout), {Result(0, 0)}}));
        }
        const bool notConfigured =
            result.Stderr.find("Zelvano Pagora: 'Zelvano Pagora' ist noch nicht korrekt") !=
            std::string::npos;
        // Checked in both directions: the message must appear when the plan is missing and must
        // stay away when there is one, even if the arguments are wrong.
        EXPECT_EQ(notConfigured, !c.planPresent) << result.Stderr;
    }
}

TEST_F(PagosendProcessTest, InvalidPlanShowsItsMessageAndTheRunGoesOn) {
    // Thirty bytes leave a file that exists but cannot be read to its end. Unlike a missing file,
    // this does not stop the run: it goes on with an empty plan and writes its log.
    mRunner.WritePlanBytes(WritePlan(SmallPlan()).substr(0, 30));  // cut short
    mRunner.SetEnv("PAGORA_COM_DEVICE", (mRunner.Directory() / "none").string());
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_NE(result.Stderr.find("Zelvano Pagora: Es wurde eine ungültige Datendatei gefunden. "
                                 "Diese Datei kann nicht geladen werden.\n"),
              std::string::npos)
        << result.Stderr;
    // The empty plan's defaults: wait 6000, time-out 5000; no loop.
    EXPECT_EQ(OnlyRunLog(), Joined({Opening(6000, 5000), {Result(0, 0)}}));
}

// The loop's name is found by working backwards from the argument, so that the process receives
// exactly "-reverse". If the application framework removed it as an option of its own, the sender
// would see no argument and end with 1.
TEST_F(PagosendProcessTest, RawArgumentBytesReachTheRun) {
    // Scrambled, this name reads as an option Qt would take for its own.
    const std::string optionLike = Unscrambled("-reverse");
    mRunner.WritePlanFile(SmallPlan(optionLike));
    StartPhone();
    const test::ProcessResult result = mRunner.Run({"-reverse"});
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    const Lines log = OnlyRunLog();
    // The scenario is the fourth line, after the three of the opening. Stopping here on a shorter
    // log avoids reading past its end.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[3], "Szenario: ALARMIERUNG der Schleife '" + optionLike + "'");
    EXPECT_EQ(mPhone->Pdus().size(), 1u);
}

// The ages lie on either side of the limit: 30 days is purged, 28 days is kept. The plan holds a
// different loop than the one asked for, so the run sends nothing and needs no phone.
TEST_F(PagosendProcessTest, OldLogsArePurgedBeforeTheRun) {
    mRunner.WritePlanFile(SmallPlan("andere"));
    mRunner.SetEnv("PAGORA_COM_DEVICE", (mRunner.Directory() / "none").string());
    const std::time_t now = std::time(nullptr);
    const auto touch = [&](const std::string& name, std::time_t mtime, bool directory) {
        test::MakeEntryWrittenAt(mRunner.Directory() / name, mtime, directory);
    };
    touch("2000-01-01-00-00-00.log", now - 30 * 86400, false);
    // The ending alone decides: a log without a date in its name is removed as well.
    touch("notes.log", now - 30 * 86400, false);
    // A directory has to survive even when its name ends in ".log" and it is old enough.
    touch("x.log", now - 30 * 86400, true);
    touch("recent.log", now - 28 * 86400, false);
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)});
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_FALSE(fs::exists(mRunner.Directory() / "2000-01-01-00-00-00.log"));
    EXPECT_FALSE(fs::exists(mRunner.Directory() / "notes.log"));
    EXPECT_TRUE(fs::is_directory(mRunner.Directory() / "x.log"));
    EXPECT_TRUE(fs::exists(mRunner.Directory() / "recent.log"));
    // The new log is the only dated one.
    EXPECT_EQ(OnlyRunLog(), Joined({Opening(kWait, kTimeout), {Result(0, 0)}}));
}

TEST_F(PagosendProcessTest, MessageToAVanishedReaderDoesNotKillTheSender) {
    // No plan: the not-configured message goes to a standard error nobody reads any more.
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)}, {}, true);
    // Writing to a pipe that has lost its reader raises SIGPIPE, which by default ends the
    // process. An exit code of 0 shows that the sender got past the write and ended as it does for
    // any missing plan.
    EXPECT_EQ(result.ExitCode, 0);
}

// Sending the alarm matters more than recording it. The plan has to be written before the
// directory is locked, since the test itself could not create the file afterwards unless it runs
// as root.
TEST_F(PagosendProcessTest, UnwritableProgramDirectoryStillSends) {
    mRunner.WritePlanFile(SmallPlan());
    StartPhone();
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        // Permissions do not stop root: run as nobody, with the phone open to everyone.
        ASSERT_EQ(chmod(mPhone->SlavePath().c_str(), 0666), 0);
        // Put in front of the command, this drops the user, the group and all extra groups before
        // the sender starts, so that the directory's permissions apply to it.
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        mRunner.SetEnv("XDG_RUNTIME_DIR", "");
    }
    // Read and search rights stay for everyone, so that the sender can still find and load its
    // plan under the other user; creating a file there is what fails.
    fs::permissions(mRunner.Directory(), fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
    const test::ProcessResult result = mRunner.Run({Scrambled(kLoop)}, prefix);
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    // An empty list proves that the permissions took effect. Without this check, the test would
    // also pass with a directory that could still be written.
    EXPECT_TRUE(mRunner.RunLogs().empty());
    EXPECT_EQ(mPhone->Pdus().size(), 1u);  // the run went on without its log file
}

}  // namespace
}  // namespace pagora
