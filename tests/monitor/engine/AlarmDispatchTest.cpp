#include "monitor/engine/AlarmDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/Scrambler.h"
#include "plan/PlanWriter.h"
#include "tests/monitor/engine/FakeAudioBackend.h"
#include "tests/support/FileMode.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using test::FromHex;
using test::ModeOf;
using test::ScratchDirectory;
using test::WaitUntil;

class RecordingPane final : public AlarmLogPane {
public:
    void Append(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.push_back(text);
    }
    std::vector<std::string> Entries() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntries;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mEntries;
};

// A stand-in for pagosend: notes its start (with its first argument in hex) and its end.
const char* const kRecordingSender =
    R"SH(echo "start x$(printf '%s' "$1" | od -An -tx1 | tr -d ' \n') $(date +%s%N)" >> "$DIR/runs"
sleep 0.2
echo "end $(date +%s%N)" >> "$DIR/runs")SH";

struct Launch {
    std::string name;
    long long start = 0;
    long long end = 0;
};

std::vector<Launch> ParseRuns(const std::string& text) {
    std::vector<Launch> runs;
    std::istringstream lines(text);
    std::string word;
    while (lines >> word) {
        if (word == "start") {
            std::string hex;
            Launch run;
            lines >> hex >> run.start;
            run.name = Unscrambled(FromHex(hex.substr(1)));  // after the leading x
            runs.push_back(run);
        } else if (word == "end" && !runs.empty()) {
            lines >> runs.back().end;
        }
    }
    return runs;
}

long LineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// A dispatch writing into a scratch directory, with a limit long enough for any script here.
struct DispatchRig {
    ScratchDirectory dir;
    RecordingPane pane;
    std::unique_ptr<AlarmDispatch> dispatch;

    DispatchOptions Options(const std::string& sender) const {
        DispatchOptions options;
        options.logPath = dir.Path("PagoraLog.txt");
        options.senderProgram = sender;
        options.runLimitMs = 60000;
        return options;
    }
    std::string RecordingSender(const std::string& before = {}) const {
        return dir.Script("pagosend", before + kRecordingSender);
    }
    AlarmDispatch& Start(DispatchOptions options) {
        dispatch = std::make_unique<AlarmDispatch>(pane, std::move(options));
        return *dispatch;
    }
};

TEST(AlarmDispatchTest, AlarmIsLoggedToFileAndPane) {
    DispatchRig rig;
    AlarmDispatch& dispatch = rig.Start(rig.Options(rig.RecordingSender()));
    const std::string name =
        "S\xfc"
        "d 1";  // Windows-1252 bytes stay as they are
    dispatch.RaiseAlarm(name);
    EXPECT_EQ(dispatch.AlarmsIssued(), 1);

    const std::vector<std::string> entries = rig.pane.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "ALARMIERUNG: " + name);
    EXPECT_TRUE(std::regex_match(entries[1], std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d: )")))
        << entries[1];
    // Written off the caller's thread, before the sender starts.
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 1; }));
    EXPECT_EQ(rig.dir.Read("PagoraLog.txt"), entries[1] + "ALARMIERUNG: " + name + "\r\n");

    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, name);
}

TEST(AlarmDispatchTest, EachTurnStartsWhenThePreviousEndsInTheOrderOfTheAlarms) {
    DispatchRig rig;
    // Run n notes its start and its moment and limit (whole, by a rename), then waits for the
    // test's "go-n".
    const std::string gate = R"SH(n=$(($(cat "$DIR/count" 2>/dev/null || echo 0) + 1))
echo $n > "$DIR/count"
echo "$PAGORA_ALARM_TIME $PAGORA_RUN_LIMIT_MS" > "$DIR/env-$n.part"
mv "$DIR/env-$n.part" "$DIR/env-$n"
while [ ! -e "$DIR/go-$n" ]; do sleep 0.01; done
)SH";
    AlarmDispatch& dispatch = rig.Start(rig.Options(rig.RecordingSender(gate)));
    const std::time_t before = std::time(nullptr);
    for (const char* name : {"Nord", "Ost", "West"}) dispatch.RaiseAlarm(name);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(dispatch.AlarmsIssued(), 3);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // The run of this turn starts with nobody else's help; no later one starts before it.
        ASSERT_TRUE(WaitUntil([&] { return rig.dir.Exists("env-" + std::to_string(n)); }));
        EXPECT_FALSE(rig.dir.Exists("env-" + std::to_string(n + 1)));
        EXPECT_EQ(dispatch.AlarmsFinished(), n - 1);
        std::istringstream env(rig.dir.Read("env-" + std::to_string(n)));
        long long alarmTime = 0;
        std::string limit;
        env >> alarmTime >> limit;
        EXPECT_GE(alarmTime, before);
        EXPECT_LE(alarmTime, after);
        EXPECT_EQ(limit, "60000");
        rig.dir.Write("go-" + std::to_string(n), "");
    }
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 3; }));
    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].name, "Nord");
    EXPECT_EQ(runs[1].name, "Ost");
    EXPECT_EQ(runs[2].name, "West");
    EXPECT_EQ(LineCount(rig.dir.Read("PagoraLog.txt")), 3);
}

// Outputs that note what the dispatch tells them and refuse the sender for one loop, as a
// standby does when its primary has sent.
class RecordingOutputs final : public AlarmOutputs {
public:
    explicit RecordingOutputs(std::string refused) : mRefused(std::move(refused)) {}
    void AlarmRaised(int ticket, const std::string& loop,
                     std::chrono::system_clock::time_point) override {
        Note("alarm " + std::to_string(ticket) + " " + loop);
    }
    bool SenderWanted(int ticket, const std::string& loop) override {
        Note("wanted " + std::to_string(ticket) + " " + loop);
        return loop != mRefused;
    }
    void SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                     const std::string& runLogPath) override {
        Note("ended " + std::to_string(ticket) + " " + loop + " " + std::to_string(run.exitCode) +
             " " + runLogPath);
    }
    void AlarmSignal(int ticket, const SirenSignal& signal) override {
        Note("signal " + std::to_string(ticket) + " " + signal.name);
    }
    void AlarmSilent(int ticket, const std::string& loop) override {
        Note("silent " + std::to_string(ticket) + " " + loop);
    }
    void CaptureState(bool) override {}
    // In the form the fault command script below writes its arguments.
    void Fault(const std::string& kind, const std::string& subject,
               const std::string& sentence) override {
        Note("fault " + kind + "|" + subject + "|" + sentence + "|");
    }
    std::vector<std::string> Notes() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNotes;
    }

private:
    void Note(const std::string& text) {
        std::lock_guard<std::mutex> lock(mMutex);
        mNotes.push_back(text);
    }
    std::string mRefused;
    std::mutex mMutex;
    std::vector<std::string> mNotes;
};

TEST(AlarmDispatchTest, OutputsHearEveryAlarmAndRunAndMayHoldBackTheSender) {
    DispatchRig rig;
    auto outputs = std::make_shared<RecordingOutputs>("Ost");
    // The sender writes its run log beside itself and names it, as pagosend does; a newer log
    // of another run (a test run in the same second) must not be taken for it.
    DispatchOptions options = rig.Options(
        rig.RecordingSender("echo x > \"$DIR/2026-12-24-18-30-05.log\"\n"
                            "echo 'pagosend: Sendeprotokoll 2026-12-24-18-30-05.log' >&2\n"
                            "echo y > \"$DIR/2026-12-24-18-30-05-2.log\"\n"));
    options.outputs = outputs;
    AlarmDispatch& dispatch = rig.Start(options);
    for (const char* name : {"Nord", "Ost", "West"}) dispatch.RaiseAlarm(name);
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 3; }));

    // Each alarm reaches the outputs at once, before its launcher's turn.
    std::vector<std::string> alarms;
    std::vector<std::string> notes;
    for (const std::string& note : outputs->Notes()) {
        if (note.rfind("alarm ", 0) == 0) {
            alarms.push_back(note);
        } else {
            const std::string ticket = note.substr(note.find(' ') + 1, 1);
            EXPECT_GE(alarms.size(), static_cast<std::size_t>(std::stoi(ticket))) << note;
            notes.push_back(note);
        }
    }
    EXPECT_EQ(alarms, (std::vector<std::string>{"alarm 1 Nord", "alarm 2 Ost", "alarm 3 West"}));
    const std::string runLog = rig.dir.Path("2026-12-24-18-30-05.log");
    // Each launcher decides before its turn; the runs that send end in the alarms' order.
    std::vector<std::string> wanted;
    std::vector<std::string> ended;
    for (const std::string& note : notes) {
        (note.rfind("wanted ", 0) == 0 ? wanted : ended).push_back(note);
        if (note.rfind("ended ", 0) == 0) {
            const std::string decided = "wanted " + note.substr(6, note.find(" 0 ") - 6);
            EXPECT_NE(std::find(wanted.begin(), wanted.end(), decided), wanted.end())
                << note << " came before its decision";
        }
    }
    // Every launcher asks on its own thread, so the questions come in no order among them.
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(wanted, (std::vector<std::string>{"wanted 1 Nord", "wanted 2 Ost", "wanted 3 West"}));
    EXPECT_EQ(ended,
              (std::vector<std::string>{"ended 1 Nord 0 " + runLog, "ended 3 West 0 " + runLog}));
    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].name, "Nord");
    EXPECT_EQ(runs[1].name, "West");
    EXPECT_EQ(LineCount(rig.dir.Read("PagoraLog.txt")), 3) << "every alarm is logged";
}

// A siren loop's alarm names the signal heard after the call in the pane, the log, the outputs
// and the sender's environment; a silent signal is logged and told, and no sender runs.
TEST(AlarmDispatchTest, ASirenSignalIsNamedAndASilentOneAlarmsNobody) {
    DispatchRig rig;
    auto outputs = std::make_shared<RecordingOutputs>("");
    DispatchOptions options =
        rig.Options(rig.RecordingSender("echo \"[$PAGORA_ALARM_SIGNAL]\" >> \"$DIR/signals\"\n"));
    options.outputs = outputs;
    AlarmDispatch& dispatch = rig.Start(options);
    const SirenSignal warning{
        .name = "Warnung der Bevölkerung", .firstHz = 675.2, .secondHz = 825.1};
    const SirenSignal test{.name = "Probealarm", .silent = true};
    dispatch.RaiseSirenAlarm("Sirene", warning, 2000);
    dispatch.RaiseSirenAlarm("Sirene", test, 2000);
    dispatch.RaiseSirenAlarm("Sirene", std::nullopt, 8000);
    dispatch.RaiseAlarm("Nord");
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 4; }));

    std::vector<std::string> lines;
    std::istringstream log(rig.dir.Read("PagoraLog.txt"));
    for (std::string line; std::getline(log, line);) lines.push_back(line.substr(21));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ALARMIERUNG: Sirene (Warnung der Bev\xF6lkerung)\r",
                         "ALARMIERUNG: Sirene (Probealarm, still: niemand alarmiert)\r",
                         "ALARMIERUNG: Sirene\r", "ALARMIERUNG: Nord\r"}));
    const std::vector<std::string> entries = rig.pane.Entries();
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[2], "ALARMIERUNG: Sirene (Probealarm, still: niemand alarmiert)");
    // The sender gets the name as UTF-8; a run without a signal gets none, whatever the
    // monitor's own environment holds.
    EXPECT_EQ(rig.dir.Read("signals"), "[Warnung der Bevölkerung]\n[]\n[]\n");
    EXPECT_EQ(ParseRuns(rig.dir.Read("runs")).size(), 3u);
    const std::vector<std::string> notes = outputs->Notes();
    const auto has = [&notes](const std::string& note) {
        return std::find(notes.begin(), notes.end(), note) != notes.end();
    };
    EXPECT_TRUE(has("signal 1 Warnung der Bevölkerung"));
    EXPECT_TRUE(has("signal 2 Probealarm"));
    EXPECT_TRUE(has("silent 2 Sirene"));
    EXPECT_FALSE(has("wanted 2 Sirene")) << "no turn is asked for a silent signal";
    EXPECT_TRUE(has("wanted 3 Sirene"));
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string& n) { return n.rfind("signal ", 0) == 0; }),
              2);
}

// A standby's alarm that waits for its primary's answer: a later alarm the primary never heard
// does not wait behind it, and the first still sends once the answer says so.
class AwaitingOutputs final : public AlarmOutputs {
public:
    void AlarmRaised(int, const std::string&, std::chrono::system_clock::time_point) override {}
    bool SenderDecisionPending(int ticket) override { return ticket == 1; }
    bool SenderWanted(int ticket, const std::string&) override {
        if (ticket != 1) return true;
        std::unique_lock lock(mMutex);
        mAnswered.wait(lock, [&] { return mAnswer; });
        return true;
    }
    void SenderEnded(int, const std::string&, const SenderRun&, const std::string&) override {}
    void CaptureState(bool) override {}
    void Fault(const std::string&, const std::string&, const std::string&) override {}
    void Answer() {
        {
            std::lock_guard lock(mMutex);
            mAnswer = true;
        }
        mAnswered.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mAnswered;
    bool mAnswer = false;
};

TEST(AlarmDispatchTest, AnAlarmAwaitingItsAnswerHoldsUpNoLaterAlarm) {
    DispatchRig rig;
    auto outputs = std::make_shared<AwaitingOutputs>();
    DispatchOptions options = rig.Options(rig.RecordingSender());
    options.outputs = outputs;
    AlarmDispatch& dispatch = rig.Start(options);
    dispatch.RaiseAlarm("Nord");
    dispatch.RaiseAlarm("Ost");
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 1; }));
    std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "Ost");
    outputs->Answer();
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 2; }));
    runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].name, "Nord");
}

TEST(AlarmDispatchTest, MissingSenderOrUnwritableLogDoNotStopTheAlarms) {
    // No sender program: every alarm is logged and every turn completes.
    {
        DispatchRig rig;
        AlarmDispatch& dispatch = rig.Start(rig.Options(rig.dir.Path("missing-pagosend")));
        for (const char* name : {"A", "B", "C"}) dispatch.RaiseAlarm(name);
        ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 3; }));
        // Each alarm's two entries, and for each a fault line with its time stamp.
        EXPECT_EQ(rig.pane.Entries().size(), 12u);
        EXPECT_EQ(LineCount(rig.dir.Read("PagoraLog.txt")), 3);
    }
    // Log directory missing: the pane entries and the sender run still happen.
    {
        DispatchRig rig;
        DispatchOptions options = rig.Options(rig.RecordingSender());
        options.logPath = rig.dir.Path("no-such-directory/PagoraLog.txt");
        AlarmDispatch& dispatch = rig.Start(options);
        dispatch.RaiseAlarm("Nord");
        ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 1; }));
        // The two entries of the alarm, then one fault for each file it could not write.
        const std::vector<std::string> entries = rig.pane.Entries();
        ASSERT_EQ(entries.size(), 6u);
        EXPECT_EQ(entries[2].rfind("FEHLER: PagoraLog.txt kann nicht geschrieben werden (nicht "
                                   "vorhanden)",
                                   0),
                  0u)
            << entries[2];
        EXPECT_EQ(entries[4].rfind("FEHLER: PagoraQueue.txt kann nicht geschrieben werden", 0), 0u)
            << entries[4];
        EXPECT_EQ(ParseRuns(rig.dir.Read("runs")).size(), 1u);
        EXPECT_FALSE(rig.dir.Exists("no-such-directory"));
    }
}

// Every end but "all confirmed" is named in the journal, the pane, the fault command and the
// outputs, with the code or signal and the fix; a fault line of the sender is passed on at once.
TEST(AlarmDispatchTest, EveryOutcomeIsNamedWithItsFix) {
    struct Case {
        const char* what;
        std::string senderBody;          // empty: no sender program at all
        const char* kind;                // of the one fault; null: none
        std::vector<std::string> parts;  // of its sentence
        std::uint32_t limitMs = 60000;
    };
    const std::string fault = "Modem /dev/ttyUSB0 antwortet nicht; 2 von 5 SMS best\xC3\xA4tigt";
    const Case cases[] = {
        {"all confirmed", "exit 0", nullptr, {}},
        {"no sender", "", kFaultSender, {"konnte f\xC3\xBCr die Alarmierung der Schleife 'Nord'"}},
        {"wrong arguments",
         "exit 1",
         kFaultSender,
         {"Code 1", "falsche Argumente", "'pagora-admin check'"}},
        {"not all confirmed", "exit 3", kFaultSms, {"Code 3", "'pagora-admin check'"}},
        {"plan unreadable",
         "exit 4",
         kFaultSender,
         {"Code 4", "SMSConfig2.dat", "'pagora-admin write-config'"}},
        {"loop not in the plan",
         "exit 5",
         kFaultSender,
         {"Code 5", "Schleife 'Nord' steht nicht im Alarmplan", "'pagora-admin write-config'"}},
        {"unknown code", "exit 9", kFaultSender, {"Code 9"}},
        {"killed", "kill -KILL $$", kFaultSender, {"Signal 9 (SIGKILL)", "'pagora-admin alarm'"}},
        {"never ends",
         "sleep 300",
         kFaultSender,
         {"lief l\xC3\xA4nger als 1 Sekunde", "'pagora-admin check'"},
         1000},
        // Reported while the run still goes on: the run waits for the test to see the call.
        {"fault line",
         "echo 'pagosend: St\xC3\xB6rung: " + fault +
             "' >&2\nwhile [ ! -e \"$DIR/fault-call\" ]; do sleep 0.01; done",
         kFaultSender,
         {fault}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DispatchRig rig;
        const std::string sender = c.senderBody.empty() ? rig.dir.Path("missing-pagosend")
                                                        : rig.dir.Script("pagosend", c.senderBody);
        auto outputs = std::make_shared<RecordingOutputs>("");
        DispatchOptions options = rig.Options(sender);
        options.outputs = outputs;
        options.runLimitMs = c.limitMs;
        AlarmDispatch& dispatch = rig.Start(options);
        dispatch.SetFaultCommand(rig.dir.Script("fault",
                                                "printf '%s|' \"$@\" > \"$DIR/fault-part\" && mv "
                                                "\"$DIR/fault-part\" \"$DIR/fault-call\""));
        ::testing::internal::CaptureStderr();
        dispatch.RaiseAlarm("Nord");
        ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 1; }));
        const std::string journal = ::testing::internal::GetCapturedStderr();
        const std::vector<std::string> entries = rig.pane.Entries();
        if (c.kind == nullptr) {
            EXPECT_EQ(entries.size(), 2u);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(rig.dir.Exists("fault-call")) << "a call that must not come";
        } else {
            ASSERT_TRUE(WaitUntil([&] { return rig.dir.Exists("fault-call"); }));
            const std::string call = rig.dir.Read("fault-call");
            const std::string prefix = std::string(c.kind) + "|Nord|";
            ASSERT_EQ(call.rfind(prefix, 0), 0u) << call;
            const std::string sentence =
                call.substr(prefix.size(), call.size() - prefix.size() - 1);
            for (const std::string& part : c.parts) {
                EXPECT_NE(sentence.find(part), std::string::npos) << part << " in " << sentence;
            }
            EXPECT_EQ(sentence.find("Zelvano"), std::string::npos) << sentence;
            EXPECT_NE(journal.find(sentence + "\n"), std::string::npos) << journal;
            ASSERT_EQ(entries.size(), 4u);
            EXPECT_EQ(entries[2], "FEHLER: " + *Utf8ToCp1252(sentence));
        }
        // Every fault the command hears of goes to the broker and the webhooks as well.
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<std::string> notes = outputs->Notes();
            return !notes.empty() && notes.back().rfind("ended", 0) == 0;
        }));
        std::vector<std::string> faults;
        for (const std::string& note : outputs->Notes()) {
            if (note.rfind("fault ", 0) == 0) faults.push_back(note.substr(6));
        }
        if (rig.dir.Exists("fault-call")) {
            EXPECT_EQ(faults, std::vector<std::string>{rig.dir.Read("fault-call")});
        } else {
            EXPECT_TRUE(faults.empty()) << faults.front();
        }
    }
}

// Every recipient of the loop's groups may cost a time-out and a wait (here 300 s), plus two
// minutes; never less than five minutes.
TEST(AlarmDispatchTest, TheRunLimitFollowsTheRecipientsOfThePlan) {
    AlarmPlan plan;
    plan.timeoutMs = 200000;
    plan.waitMs = 100000;
    const PlanPerson both{1, true, true, "+49 170 1111111", "0170 2222222", "", "A", "B"};
    const PlanPerson first{2, true, false, "0171 3333333", "0171 4444444", "", "C", "D"};
    const PlanPerson noDigits{3, true, false, "keine", "", "", "E", "F"};
    const PlanPerson other{4, true, false, "0172 5555555", "", "", "G", "H"};
    plan.groups.resize(2);
    plan.groups[0].name = "Zug 1";
    plan.groups[0].persons = {both, first};
    plan.groups[1].name = "Zug 2";
    plan.groups[1].persons = {both, noDigits, other};
    plan.loops.push_back({"Nord", {"Zug 1", "Zug 2", "ohne Gruppe"}});
    plan.loops.push_back({"Leer", {}});
    struct Case {
        const char* what;
        std::optional<std::string> planBytes;  // none: no plan file
        std::optional<std::string> loop;       // none: a test run
        std::uint32_t limitMs;
    };
    const Case cases[] = {
        // 2 + 1 in "Zug 1", in "Zug 2" only the fourth person is new.
        {"four recipients", WritePlan(plan), "Nord", 4 * 300000 + 120000},
        {"a test run", WritePlan(plan), std::nullopt, 300000 + 120000},
        {"no groups", WritePlan(plan), "Leer", 300000},
        {"loop not in the plan", WritePlan(plan), "West", 300000},
        {"no plan", std::nullopt, "Nord", 300000},
        {"damaged plan", std::string("kein Plan"), "Nord", 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DispatchRig rig;
        if (c.planBytes) rig.dir.Write("SMSConfig2.dat", *c.planBytes);
        const std::string sender =
            rig.dir.Script("pagosend", "echo $PAGORA_RUN_LIMIT_MS > \"$DIR/limit\"");
        EXPECT_EQ(PlanRunLimitMs(sender, c.loop), c.limitMs);
        if (!c.loop) continue;
        // The launcher hands the same limit to its sender.
        DispatchOptions options = rig.Options(sender);
        options.runLimitMs = 0;
        rig.Start(options).RaiseAlarm(*c.loop);
        ASSERT_TRUE(WaitUntil([&] { return rig.dispatch->AlarmsFinished() == 1; }));
        EXPECT_EQ(rig.dir.Read("limit"), std::to_string(c.limitMs) + "\n");
    }
}

TEST(AlarmDispatchTest, TalkativeSenderDoesNotHoldUpLaterTurns) {
    DispatchRig rig;
    const std::string sender = rig.RecordingSender("head -c 1048576 /dev/zero\n");
    AlarmDispatch& dispatch = rig.Start(rig.Options(sender));
    dispatch.RaiseAlarm("Nord");
    dispatch.RaiseAlarm("Ost");
    ASSERT_TRUE(
        WaitUntil([&] { return dispatch.AlarmsFinished() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(ParseRuns(rig.dir.Read("runs")).size(), 2u);
}

TEST(AlarmDispatchTest, NoLauncherThreadMeansNoWaitAndNoLostTurn) {
    DispatchRig rig;
    DispatchOptions options = rig.Options(rig.RecordingSender());
    std::atomic<bool> refuse{true};
    options.startThread = [&refuse](std::function<void()> job) {
        return refuse.load() ? false : StartDetachedThread(std::move(job));
    };
    auto outputs = std::make_shared<RecordingOutputs>("");
    options.outputs = outputs;
    AlarmDispatch& dispatch = rig.Start(options);
    dispatch.RaiseAlarm("Nord");  // returns although nobody takes the name
    EXPECT_EQ(dispatch.AlarmsIssued(), 0);
    // The outputs (the modem gate among them) hear that no run comes, and the fault says why.
    ASSERT_TRUE(WaitUntil([&] { return outputs->Notes().size() >= 3; }));
    const std::vector<std::string> notes = outputs->Notes();
    EXPECT_EQ(notes[0], "alarm 1 Nord");
    EXPECT_EQ(notes[1], "ended 1 Nord -1 ");
    EXPECT_EQ(notes[2].rfind("fault sender|Nord|F\xC3\xBCr die Alarmierung der Schleife 'Nord' "
                             "konnte kein Thread gestartet werden",
                             0),
              0u)
        << notes[2];
    ASSERT_TRUE(WaitUntil([&] { return rig.pane.Entries().size() == 4u; }));
    EXPECT_EQ(rig.pane.Entries()[2].rfind("FEHLER: ", 0), 0u) << "the alarm is still logged";
    refuse.store(false);
    dispatch.RaiseAlarm("Ost");
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 1; }));
    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "Ost");
}

// While a run is under way the queue file holds its alarm and every alarm behind it; each turn
// that is over is ended there.
TEST(AlarmDispatchTest, TheQueueFileHoldsEachAlarmUntilItsTurnIsOver) {
    DispatchRig rig;
    const std::string gate = R"SH(n=$(($(cat "$DIR/count" 2>/dev/null || echo 0) + 1))
echo $n > "$DIR/count"
while [ ! -e "$DIR/go-$n" ]; do sleep 0.01; done
)SH";
    AlarmDispatch& dispatch = rig.Start(rig.Options(rig.RecordingSender(gate)));
    dispatch.RaiseAlarm("Nord");
    dispatch.RaiseAlarm(
        "S\xfc"
        "d");
    ASSERT_TRUE(WaitUntil([&] { return rig.dir.Exists("count"); }));
    // "Nord" and "Süd" in hex; the second waits behind the first run.
    const std::regex running("alarm 1 \\d+ 4e6f7264\nalarm 2 \\d+ 53fc64\nstart 1\n");
    ASSERT_TRUE(WaitUntil([&] {
        return std::regex_match(rig.dir.Read("PagoraQueue.txt"), running);
    })) << rig.dir.Read("PagoraQueue.txt");
    rig.dir.Write("go-1", "");
    rig.dir.Write("go-2", "");
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 2; }));
    const std::regex over(
        "alarm 1 \\d+ 4e6f7264\nalarm 2 \\d+ 53fc64\nstart 1\nend 1\nstart 2\nend 2\n");
    ASSERT_TRUE(WaitUntil([&] { return std::regex_match(rig.dir.Read("PagoraQueue.txt"), over); }))
        << rig.dir.Read("PagoraQueue.txt");
    EXPECT_EQ(ModeOf(rig.dir.Path("PagoraQueue.txt")).permissions, 0640u);
}

// What a monitor that died left in the queue: the alarms without an end are sent again, in
// their order and with their own moment; one too old is only reported, and so is a monitor
// that hung. The file then holds only what is still to send.
TEST(AlarmDispatchTest, ANewMonitorSendsWhatTheOldOneLeft) {
    DispatchRig rig;
    const long long now = std::time(nullptr);
    const std::string recent = std::to_string(now - 120);
    const std::string old = std::to_string(now - 7200);
    rig.dir.Write("PagoraQueue.txt",
                  "alarm 1 " + recent +
                      " 4e6f7264\n"  // Nord: sent, its run ended
                      "alarm 2 " +
                      recent +
                      " 4f7374\n"  // Ost: its run was under way
                      "alarm 3 " +
                      old +
                      " 57657374\n"  // West: two hours ago
                      "start 1\nend 1\nstart 2\n"
                      "alarm 4 " +
                      recent +
                      " 53fc64\n"  // Süd: waiting behind Ost
                      "hung " +
                      recent +
                      " 6469652045726661737375\n"  // "die Erfassu"
                      "alarm 5 12 zz\n"            // damaged: passed over
                      "alarm 6 " +
                      recent + " 4e");  // cut off
    auto outputs = std::make_shared<RecordingOutputs>("");
    DispatchOptions options =
        rig.Options(rig.RecordingSender("echo \"$PAGORA_ALARM_TIME\" >> \"$DIR/times\"\n"));
    options.outputs = outputs;
    AlarmDispatch& dispatch = rig.Start(options);
    // The fault commands run side by side: each writes its line in one write, so that two of
    // them never interleave.
    dispatch.SetFaultCommand(rig.dir.Script(
        "fault", "line=$(printf '%s|' \"$@\"); printf '%s\\n' \"$line\" >> \"$DIR/faults\""));
    dispatch.SendLeftAlarms();
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 2; }));
    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].name, "Ost");
    EXPECT_EQ(runs[1].name,
              "S\xfc"
              "d");
    EXPECT_EQ(rig.dir.Read("times"), recent + "\n" + recent + "\n");
    EXPECT_EQ(rig.dir.Read("PagoraLog.txt"), "") << "their lines are there from the first time";

    ASSERT_TRUE(WaitUntil([&] { return LineCount(rig.dir.Read("faults")) == 4; }))
        << rig.dir.Read("faults");
    std::istringstream faults(rig.dir.Read("faults"));
    std::vector<std::string> calls;
    for (std::string line; std::getline(faults, line);) calls.push_back(line);
    std::sort(calls.begin(), calls.end());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"monitor|Ost|",
         "sie wird jetzt nachgeholt (wer ihre SMS schon hatte, bekommt sie zweimal)."},
        {"monitor|S\xC3\xBC"
         "d|",
         "sie wird jetzt nachgeholt."},
        {"monitor|West|", "sie ist \xC3\xA4lter als eine Stunde und wird nicht nachgeholt."},
        {"monitor|pagora|Der vorige Monitor hing und wurde von systemd neu gestartet: die Erfassu|",
         ""},
    };
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].rfind(expected[i].first, 0), 0u) << calls[i];
        EXPECT_NE(calls[i].find(expected[i].second), std::string::npos) << calls[i];
    }
    // Renumbered for this monitor: both are over now.
    const std::regex over("alarm 1 " + recent + " 4f7374\nstart 1\nalarm 2 " + recent +
                          " 53fc64\n(start|end) [12]\n(start|end) [12]\n(start|end) [12]\n"
                          "(start|end) [12]\n");
    ASSERT_TRUE(WaitUntil([&] { return std::regex_match(rig.dir.Read("PagoraQueue.txt"), over); }))
        << rig.dir.Read("PagoraQueue.txt");
}

TEST(AlarmDispatchTest, ByteThatScramblesToZeroEndsTheArgument) {
    // Find a table position with a non-zero digit and put there the byte that wraps to 0.
    const std::string digits = Scrambled(std::string(8, '\0'));
    std::size_t p = 2;  // keep a few bytes before the cut
    while (p < digits.size() && digits[p] == 0) ++p;
    ASSERT_LT(p, digits.size());
    std::string name = "ABCDEFGH";
    name[p] = static_cast<char>(256 - static_cast<unsigned char>(digits[p]));

    DispatchRig rig;
    AlarmDispatch& dispatch = rig.Start(rig.Options(rig.RecordingSender()));
    dispatch.RaiseAlarm(name);
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 1; }));
    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, name.substr(0, p));
}

}  // namespace
}  // namespace pagora
