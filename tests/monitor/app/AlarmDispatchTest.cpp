/*
 * Runs an AlarmDispatch against a shell script in place of the sender and checks what reaches the
 * pane, the log file, the outputs and the fault command. DispatchRig builds the scratch directory
 * and options; a test may change the options, then calls Start and RaiseAlarm. The sender is run
 * by launcher threads, so tests wait for AlarmsFinished before they read the script's "runs" file,
 * which ParseRuns turns into names and times. RecordingPane and RecordingOutputs lock their lists
 * because those threads and the test thread share them.
 */
#include "monitor/app/AlarmDispatch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "common/Cp1252.h"
#include "common/Scrambler.h"
#include "tests/monitor/app/FakeAudioBackend.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using test::FromHex;
using test::ScratchDirectory;
using test::WaitUntil;

// Keeps the pane entries in the order they arrive, which lets tests address the alarm text, its
// time stamp and a fault line by index.
class RecordingPane final : public AlarmLogPane {
public:
    void Append(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.push_back(text);
    }
    // Returns a copy, so the caller can go through it without the lock while a launcher thread
    // appends.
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

// One sender run. An end of 0 means that no end line was credited to it.
struct Launch {
    std::string name;
    long long start = 0;
    long long end = 0;
};

// Reads the lines "start x<hex> <ns>" and "end <ns>". The x ensures there is a word to read even
// for an empty argument, which would otherwise make the time look like the name.
std::vector<Launch> ParseRuns(const std::string& text) {
    std::vector<Launch> runs;
    std::istringstream lines(text);
    std::string word;
    while (lines >> word) {
        if (word == "start") {
            std::string hex;
            Launch run;
            lines >> hex >> run.start;
            // The argument arrives scrambled, so it is undone here and tests compare the plain
            // loop name.
            run.name = Unscrambled(FromHex(hex.substr(1)));  // after the leading x
            runs.push_back(run);
        } else if (word == "end" && !runs.empty()) {
            // An end is credited to the latest start. If two runs overlapped, the earlier one
            // would keep 0 and fail the check that its end is after its start.
            lines >> runs.back().end;
        }
    }
    return runs;
}

long LineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// A dispatch writing into a scratch directory, with launchers that look for their turn often.
struct DispatchRig {
    ScratchDirectory dir;
    RecordingPane pane;
    std::atomic<bool> restart{false};
    // Declared last and so destroyed first, while the pane, the flag and the directory that it
    // works with still exist.
    std::unique_ptr<AlarmDispatch> dispatch;

    DispatchOptions Options(const std::string& sender) const {
        DispatchOptions options;
        options.logPath = dir.Path("PagoraLog.txt");
        options.senderProgram = sender;
        // A short poll keeps the tests quick, since each waiting launcher notices its turn within
        // about 20 ms.
        options.turnPollMs = 20;
        options.senderLimitMs = 60000;
        return options;
    }
    // The text in before is put in front of the script as further shell lines, so it must end with
    // a line break.
    std::string RecordingSender(const std::string& before = {}) const {
        return dir.Script("pagosend", before + kRecordingSender);
    }
    // Call once the options are complete, because they are moved into the dispatch. Changes to the
    // caller's copy have no effect afterwards.
    AlarmDispatch& Start(DispatchOptions options) {
        dispatch = std::make_unique<AlarmDispatch>(pane, restart, std::move(options));
        return *dispatch;
    }
};

TEST(AlarmDispatchTest, AlarmIsLoggedToFileAndPaneAndAsksForARestart) {
    DispatchRig rig;
    AlarmDispatch& dispatch = rig.Start(rig.Options(rig.RecordingSender()));
    const std::string name =
        "S\xfc"
        "d 1";  // Windows-1252 bytes stay as they are
    dispatch.RaiseAlarm(name);
    EXPECT_EQ(dispatch.AlarmsIssued(), 1);
    // The launcher thread sets the flag when it starts the sender.
    EXPECT_TRUE(WaitUntil([&] { return rig.restart.load(); }))
        << "the launcher asks for a capture restart";

    const std::vector<std::string> entries = rig.pane.Entries();
    // The pane receives the text first and the time stamp second, while the log file has them the
    // other way round on one line ended by CR LF.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "ALARMIERUNG: " + name);
    EXPECT_TRUE(std::regex_match(entries[1], std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d: )")))
        << entries[1];
    EXPECT_EQ(rig.dir.Read("PagoraLog.txt"), entries[1] + "ALARMIERUNG: " + name + "\r\n");

    // Only after the turn has finished is the script certain to have written its lines.
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 1; }));
    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, name);
}

// Three alarms raised at once must be sent one after the other. The script sleeps 0.2 s between
// its two lines, so launchers that ignored the order would show as overlapping times.
TEST(AlarmDispatchTest, SendersRunOneAtATimeInTheOrderOfTheAlarms) {
    DispatchRig rig;
    AlarmDispatch& dispatch = rig.Start(rig.Options(rig.RecordingSender()));
    for (const char* name : {"Nord", "Ost", "West"}) dispatch.RaiseAlarm(name);
    EXPECT_EQ(dispatch.AlarmsIssued(), 3);
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 3; }));
    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].name, "Nord");
    EXPECT_EQ(runs[1].name, "Ost");
    EXPECT_EQ(runs[2].name, "West");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_GT(runs[i].end, runs[i].start);
        if (i > 0) {
            EXPECT_GE(runs[i].start, runs[i - 1].end)
                << "run " << i << " overlapped its predecessor";
        }
    }
    EXPECT_EQ(LineCount(rig.dir.Read("PagoraLog.txt")), 3);
}

// Outputs that note what the dispatch tells them and refuse the sender for one loop, as a
// standby does when its primary has sent.
class RecordingOutputs final : public AlarmOutputs {
public:
    // Takes the name of the one loop for which SenderWanted answers no; other loops are let
    // through.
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
        // The exit code and the path of the run log are part of the note, so a comparison of notes
        // checks them as well.
        Note("ended " + std::to_string(ticket) + " " + loop + " " + std::to_string(run.exitCode) +
             " " + runLogPath);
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
        // The alarm is noted on the thread that raises it, the rest on launcher threads, hence the
        // lock. mRefused needs none, as it does not change after construction.
        std::lock_guard<std::mutex> lock(mMutex);
        mNotes.push_back(text);
    }
    std::string mRefused;
    std::mutex mMutex;
    std::vector<std::string> mNotes;
};

// Compares the full sequence of calls for three alarms of which the second is refused. A refused
// alarm must still be logged and must still finish its turn, or the third would never be sent.
TEST(AlarmDispatchTest, OutputsHearEveryAlarmAndRunAndMayHoldBackTheSender) {
    DispatchRig rig;
    auto outputs = std::make_shared<RecordingOutputs>("Ost");
    // The sender writes its run log beside itself, as pagosend does.
    DispatchOptions options =
        rig.Options(rig.RecordingSender("echo x > \"$DIR/2026-12-24-18-30-05.log\"\n"));
    options.outputs = outputs;
    AlarmDispatch& dispatch = rig.Start(options);
    for (const char* name : {"Nord", "Ost", "West"}) dispatch.RaiseAlarm(name);
    // The alarm reaches the outputs at once, before any launcher's turn.
    const auto raised = outputs->Notes();
    ASSERT_GE(raised.size(), 3u);
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 3; }));

    std::vector<std::string> notes = outputs->Notes();
    std::vector<std::string> alarms(notes.begin(), notes.begin() + 3);
    EXPECT_EQ(alarms, (std::vector<std::string>{"alarm 1 Nord", "alarm 2 Ost", "alarm 3 West"}));
    // With the three alarms removed, what remains are the turns in ticket order. "wanted 2 Ost"
    // has no "ended" after it because no sender ran, which is also why only two runs are found
    // below.
    notes.erase(notes.begin(), notes.begin() + 3);
    const std::string runLog = rig.dir.Path("2026-12-24-18-30-05.log");
    EXPECT_EQ(notes,
              (std::vector<std::string>{"wanted 1 Nord", "ended 1 Nord 0 " + runLog, "wanted 2 Ost",
                                        "wanted 3 West", "ended 3 West 0 " + runLog}));
    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].name, "Nord");
    EXPECT_EQ(runs[1].name, "West");
    EXPECT_EQ(LineCount(rig.dir.Read("PagoraLog.txt")), 3) << "every alarm is logged";
}

// Covers two failures that must not cost an alarm: a sender that cannot be started and a log file
// that cannot be opened.
TEST(AlarmDispatchTest, MissingSenderOrUnwritableLogDoNotStopTheAlarms) {
    // No sender program: every alarm is logged and every turn completes.
    {
        DispatchRig rig;
        AlarmDispatch& dispatch = rig.Start(rig.Options(rig.dir.Path("missing-pagosend")));
        for (const char* name : {"A", "B", "C"}) dispatch.RaiseAlarm(name);
        ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 3; }));
        // Each alarm's two entries, and for each a fault line with its time stamp.
        EXPECT_EQ(rig.pane.Entries().size(), 12u);
        // Still three lines although three faults occurred: fault lines go to the pane and not
        // into this file.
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
        // Only the alarm's own two entries: a log that cannot be written adds no fault line. The
        // last check shows that the missing directory is not created either.
        EXPECT_EQ(rig.pane.Entries().size(), 2u);
        EXPECT_EQ(ParseRuns(rig.dir.Read("runs")).size(), 1u);
        EXPECT_FALSE(rig.dir.Exists("no-such-directory"));
    }
}

// Exit code 0 reports nothing, 3 gives a pane line and a fault of kind sms, 1 gives the pane line
// alone, and a sender that does not start gives a pane line and a fault of kind sender.
TEST(AlarmDispatchTest, ARunThatDidNotEndWithZeroShowsInThePaneAndCallsTheFaultCommand) {
    struct Case {
        const char* what;
        std::string senderBody;  // empty: no sender program at all
        std::string paneLine;    // empty: no fault line
        std::string faultCall;   // arguments joined with "|"; empty: no call
    };
    // MISSING stands for the sender's path, which differs with each scratch directory and is
    // filled in once that is known.
    const std::string missing =
        "Der Sender MISSING konnte f\xFCr die Alarmierung der Schleife "
        "'Nord' nicht gestartet werden; es wurde keine SMS gesendet.";
    const Case cases[] = {
        {"all confirmed", "exit 0", "", ""},
        {"not all confirmed", "exit 3",
         "FEHLER: Nicht alle SMS der Alarmierung der Schleife 'Nord' wurden vom "
         "Mobilfunktelefon best\xE4tigt (Sendeprotokoll keines).",
         "sms|Nord|Nicht alle SMS der Alarmierung der Schleife 'Nord' wurden vom "
         "Mobilfunktelefon bestätigt (Sendeprotokoll keines).|"},
        {"wrong argument count", "exit 1",
         "FEHLER: Der Sender f\xFCr die Alarmierung der Schleife 'Nord' endete mit Code 1 "
         "(Sendeprotokoll keines).",
         ""},
        {"no sender", "", "FEHLER: " + missing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DispatchRig rig;
        const std::string sender = c.senderBody.empty() ? rig.dir.Path("missing-pagosend")
                                                        : rig.dir.Script("pagosend", c.senderBody);
        auto outputs = std::make_shared<RecordingOutputs>("");
        DispatchOptions options = rig.Options(sender);
        options.outputs = outputs;
        AlarmDispatch& dispatch = rig.Start(options);
        // The script writes to another file and renames it when done. The tests wait for
        // fault-call to exist, so it must not appear half written.
        dispatch.SetFaultCommand(rig.dir.Script("fault",
                                                "printf '%s|' \"$@\" > \"$DIR/fault-part\" && mv "
                                                "\"$DIR/fault-part\" \"$DIR/fault-call\""));
        dispatch.RaiseAlarm("Nord");
        ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 1; }));
        std::vector<std::string> entries = rig.pane.Entries();
        if (c.paneLine.empty()) {
            EXPECT_EQ(entries.size(), 2u);
        } else {
            std::string expected = c.paneLine;
            const std::size_t at = expected.find("MISSING");
            // The 7 is the length of the word MISSING.
            if (at != std::string::npos) expected.replace(at, 7, sender);
            // Two entries for the alarm, then the fault text and its time stamp, so the text is at
            // index 2.
            ASSERT_EQ(entries.size(), 4u);
            EXPECT_EQ(entries[2], expected);
        }
        // Must be asked before faultCall: the row without a sender leaves faultCall empty because
        // its sentence contains the path, yet a call is expected.
        if (c.senderBody.empty()) {
            ASSERT_TRUE(WaitUntil([&] { return rig.dir.Exists("fault-call"); }));
            std::string expected = missing;
            expected.replace(expected.find("MISSING"), 7, sender);
            // The pane text is Windows-1252 but the command gets UTF-8, hence the conversion. For
            // the same reason the table spells the same word with \xE4 in one column and as plain
            // text in the other.
            EXPECT_EQ(rig.dir.Read("fault-call"), "sender|Nord|" + Cp1252ToUtf8(expected) + "|");
        } else if (!c.faultCall.empty()) {
            ASSERT_TRUE(WaitUntil([&] { return rig.dir.Exists("fault-call"); }));
            EXPECT_EQ(rig.dir.Read("fault-call"), c.faultCall);
        } else {
            // There is no event to wait for when nothing should happen, so this allows 300 ms in
            // which a wrong call would show up.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(rig.dir.Exists("fault-call")) << "a call that must not come";
        }
        // Every fault the command hears of goes to the broker and the webhooks as well.
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<std::string> notes = outputs->Notes();
            return !notes.empty() && notes.back().rfind("ended", 0) == 0;
        }));
        std::vector<std::string> faults;
        for (const std::string& note : outputs->Notes()) {
            // Drops the leading "fault ", leaving kind, subject and sentence joined as the script
            // writes them, so the two can be compared directly.
            if (note.rfind("fault ", 0) == 0) faults.push_back(note.substr(6));
        }
        if (rig.dir.Exists("fault-call")) {
            EXPECT_EQ(faults, std::vector<std::string>{rig.dir.Read("fault-call")});
        } else {
            // The message is evaluated only if the check fails, and then the list has a first
            // element.
            EXPECT_TRUE(faults.empty()) << faults.front();
        }
    }
}

TEST(AlarmDispatchTest, TalkativeSenderDoesNotHoldUpLaterTurns) {
    DispatchRig rig;
    // Writes 1 MiB before the run is recorded. That is more than a pipe usually holds, so a sender
    // whose output nobody took would block here and hold up the second alarm.
    const std::string sender = rig.RecordingSender("head -c 1048576 /dev/zero\n");
    AlarmDispatch& dispatch = rig.Start(rig.Options(sender));
    dispatch.RaiseAlarm("Nord");
    dispatch.RaiseAlarm("Ost");
    ASSERT_TRUE(
        WaitUntil([&] { return dispatch.AlarmsFinished() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(ParseRuns(rig.dir.Read("runs")).size(), 2u);
}

// An alarm for which no thread could be started must not use up a ticket. If it did, the next
// alarm would wait for a turn that nobody ends.
TEST(AlarmDispatchTest, NoLauncherThreadMeansNoWaitAndNoLostTurn) {
    DispatchRig rig;
    DispatchOptions options = rig.Options(rig.RecordingSender());
    std::atomic<bool> refuse{true};
    // Returning false reports that no thread was started; the job is then not moved and never
    // runs. Once refuse is cleared, threads start as usual.
    options.startThread = [&refuse](std::function<void()> job) {
        return refuse.load() ? false : StartDetachedThread(std::move(job));
    };
    AlarmDispatch& dispatch = rig.Start(options);
    dispatch.RaiseAlarm("Nord");  // returns although nobody takes the name
    EXPECT_EQ(dispatch.AlarmsIssued(), 0);
    EXPECT_EQ(rig.pane.Entries().size(), 2u) << "the alarm is still logged";
    refuse.store(false);
    dispatch.RaiseAlarm("Ost");
    // One finished turn is enough: "Nord" was never issued, so "Ost" is the first in line and the
    // only run.
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 1; }));
    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "Ost");
}

// Program arguments end at the first zero byte. A name with a byte that scrambles to 0 therefore
// reaches the sender shortened to what stands before it.
TEST(AlarmDispatchTest, ByteThatScramblesToZeroEndsTheArgument) {
    // Find a table position with a non-zero digit and put there the byte that wraps to 0.
    const std::string digits = Scrambled(std::string(8, '\0'));
    std::size_t p = 2;  // keep a few bytes before the cut
    while (p < digits.size() && digits[p] == 0) ++p;
    // Without a digit other than 0 from position 2 on there would be no byte to build, and p would
    // lie outside the name.
    ASSERT_LT(p, digits.size());
    std::string name = "ABCDEFGH";
    // The byte and the digit add up to 256, which is 0 in one byte: for a digit of 5 the byte is
    // 251.
    name[p] = static_cast<char>(256 - static_cast<unsigned char>(digits[p]));

    DispatchRig rig;
    AlarmDispatch& dispatch = rig.Start(rig.Options(rig.RecordingSender()));
    dispatch.RaiseAlarm(name);
    ASSERT_TRUE(WaitUntil([&] { return dispatch.AlarmsFinished() == 1; }));
    const std::vector<Launch> runs = ParseRuns(rig.dir.Read("runs"));
    ASSERT_EQ(runs.size(), 1u);
    // The p bytes before the cut must still unscramble correctly, which shows that each depends
    // only on its own position.
    EXPECT_EQ(runs[0].name, name.substr(0, p));
}

}  // namespace
}  // namespace pagora
