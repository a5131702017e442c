/*
 * Runs small shell scripts in the sender's place through RunSender and checks what crosses the
 * process boundary: arguments, environment, descriptors, output lines, exit code and the end at
 * the time limit. The scripts leave their findings as files under $DIR, their scratch directory,
 * which the test reads once RunSender has returned. Further tests hold the lines the sender prints
 * for the monitor to the functions that read them back, and check the run limit and the program's
 * path.
 */
#include "common/SenderProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "common/FaultReport.h"
#include "common/FormatConstants.h"
#include "common/Scrambler.h"

#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using test::ScratchDirectory;
using test::SplitNul;
using test::WaitUntil;

TEST(SenderProcessTest, ArgumentsArriveUnchangedAndTheExitCodeComesBack) {
    ScratchDirectory dir;
    // Each argument is written with a NUL behind it, the one byte an argument cannot contain, so
    // empty ones and those with tabs or quotes can be told apart. Exit code 7 cannot be mistaken
    // for a plain success.
    const std::string program =
        dir.Script("pagosend", R"(for a in "$@"; do printf '%s\0' "$a"; done > "$DIR/args"
exit 7)");
    // An empty argument must not vanish, and "$HOME;`id`" must arrive literally, which it would
    // not if a shell parsed the command line on the way. The last row is not valid UTF-8, so the
    // bytes must pass without conversion.
    const std::vector<std::vector<std::string>> cases = {
        {"TEST_TEST", ""},
        {"x", "0171 234 56"},
        {"quote\"d", "tab\there", "back\\slash", "$HOME;`id`"},
        {std::string("\xe4\x80\xff", 3)},
    };
    for (const auto& args : cases) {
        const SenderRun run = RunSender(program, args, 10000);
        EXPECT_TRUE(run.started);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 7);
        EXPECT_EQ(SplitNul(dir.Read("args")), args);
    }
}

// Every user of the machine may read a process's command line; only its owner its environment.
TEST(SenderProcessTest, ATestRunsNumberReachesTheSendersEnvironmentNotItsCommandLine) {
    ScratchDirectory dir;
    // The sender's own view while it runs: its command line after "/bin/sh <script>".
    const std::string program = dir.Script("pagosend", R"(cat /proc/$$/cmdline > "$DIR/cmdline"
printf '%s' "${PAGORA_TEST_NUMBER-unset}" > "$DIR/number")");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> commandLine;
        std::string number;
    };
    // The script's ${PAGORA_TEST_NUMBER-unset} has no colon, so it prints "unset" just for a
    // missing variable. An empty number therefore reads back as "" and stays distinct from a run
    // that was given none.
    const Case cases[] = {
        {"test run",
         TestSenderArguments("0171 234 5678"),
         {Scrambled(kTestMarker)},
         "0171 234 5678"},
        {"test run, empty number", TestSenderArguments(""), {Scrambled(kTestMarker)}, ""},
        // After a test run: nothing of its number is left for the next sender.
        {"alarm run", {AlarmSenderArgument("Nord")}, {AlarmSenderArgument("Nord")}, "unset"},
        {"two arguments, no test marker", {"TEST_TEST", "0171"}, {"TEST_TEST", "0171"}, "unset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SenderRun run = RunSender(program, c.args, 10000);
        ASSERT_TRUE(run.finished);
        std::vector<std::string> commandLine = SplitNul(dir.Read("cmdline"));
        // The kernel starts a script as interpreter, script path, arguments; the first two are
        // dropped below, so they must be there before indexing and erasing.
        ASSERT_GE(commandLine.size(), 2u);
        EXPECT_EQ(commandLine[1], program);
        commandLine.erase(commandLine.begin(), commandLine.begin() + 2);
        EXPECT_EQ(commandLine, c.commandLine);
        EXPECT_EQ(dir.Read("number"), c.number);
        // The number has to be handed to the child alone: set in this process, it would be
        // inherited by the later rows that expect "unset".
        EXPECT_EQ(getenv(kTestNumberVariable), nullptr) << "our own environment stays untouched";
    }
}

// A name counts if it ends in ".log", has something before that and holds no directory part:
// "../PagoraLog.log" and "/etc/x.log" give nothing. The prefix must open the line, so the same
// words behind a fault prefix are refused.
TEST(SenderProcessTest, TheRunLogLineNamesAPlainFileOnly) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"pagosend: Sendeprotokoll 2026-10-25-02-30-00.log", "2026-10-25-02-30-00.log"},
        {"pagosend: Sendeprotokoll 2026-10-25-02-30-00-2.log", "2026-10-25-02-30-00-2.log"},
        {"pagosend: Sendeprotokoll ", std::nullopt},
        {"pagosend: Sendeprotokoll .log", std::nullopt},
        {"pagosend: Sendeprotokoll ../PagoraLog.log", std::nullopt},
        {"pagosend: Sendeprotokoll /etc/x.log", std::nullopt},
        {"pagosend: Sendeprotokoll SMSConfig2.dat", std::nullopt},
        {"pagosend: Sendeprotokoll", std::nullopt},
        {"Sendeprotokoll 2026-10-25-02-30-00.log", std::nullopt},
        {"pagosend: Störung: Sendeprotokoll 2026-10-25-02-30-00.log", std::nullopt},
    };
    for (const auto& [line, name] : cases) {
        EXPECT_EQ(RunLogNameFromLine(line), name) << line;
    }
    // The monitor sends every line that begins with the fault prefix on as a fault.
    const std::string faultPrefix = kSenderFaultLinePrefix;
    // Comparing over the length of the fault prefix gives 0 exactly when the line starts with it,
    // so this must differ from 0.
    EXPECT_NE(std::string(kRunLogLinePrefix).compare(0, faultPrefix.size(), faultPrefix), 0);
}

// Each confirmed SMS is a line the monitor reads back; anything else is no count.
TEST(SenderProcessTest, TheConfirmedLineCarriesItsCounts) {
    EXPECT_EQ(ConfirmedLine(2, 15), "pagosend: SMS bestätigt: 2 von 15");
    // A count is valid from 1 up to the number due, and the line must end after it: "3 von 3" is
    // read, while "4 von 3", "0 von 3" and trailing words give nothing.
    const std::pair<std::string, std::optional<std::pair<int, int>>> cases[] = {
        {"pagosend: SMS bestätigt: 1 von 3", std::pair{1, 3}},
        {"pagosend: SMS bestätigt: 3 von 3", std::pair{3, 3}},
        {"pagosend: SMS bestätigt: 4 von 3", std::nullopt},
        {"pagosend: SMS bestätigt: 0 von 3", std::nullopt},
        {"pagosend: SMS bestätigt: 1 von 3 und mehr", std::nullopt},
        {"pagosend: SMS bestätigt: eins", std::nullopt},
        {"pagosend: Störung: SMS bestätigt: 1 von 3", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        const std::optional<ConfirmedCount> count = ConfirmedCountFromLine(line);
        // Stops here on a mismatch, so that `expected` is surely set where it is dereferenced
        // below.
        ASSERT_EQ(count.has_value(), expected.has_value()) << line;
        if (count) {
            EXPECT_EQ(count->confirmed, expected->first) << line;
            EXPECT_EQ(count->due, expected->second) << line;
        }
    }
}

// A run of an incident names each confirmed SMS with person and number; the monitor reads only
// a whole such line, and it is neither a count nor a fault.
TEST(SenderProcessTest, TheSentLineCarriesPersonAndNumber) {
    EXPECT_EQ(SentLine(12, "+491701234567"),
              "pagosend: SMS bestätigt für Person 12 an +491701234567");
    // The person must fit 32 bits, which 99999999999 does not (the largest is 2147483647). The
    // number may start with "+", must not be empty and must reach to the end of the line, so
    // "0170; rm" rejects the whole line instead of yielding "0170".
    const std::pair<std::string, std::optional<std::pair<std::int32_t, std::string>>> cases[] = {
        {"pagosend: SMS bestätigt für Person 12 an +491701234567", std::pair{12, "+491701234567"}},
        {"pagosend: SMS bestätigt für Person 7 an 01701234567", std::pair{7, "01701234567"}},
        {"pagosend: SMS bestätigt für Person x an 0170", std::nullopt},
        {"pagosend: SMS bestätigt für Person 12 an ", std::nullopt},
        {"pagosend: SMS bestätigt für Person 12 an 0170; rm", std::nullopt},
        {"pagosend: SMS bestätigt für Person 99999999999 an 0170", std::nullopt},
        {"pagosend: SMS bestätigt: 1 von 3", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        const std::optional<SentSmsLine> sent = SentSmsFromLine(line);
        ASSERT_EQ(sent.has_value(), expected.has_value()) << line;
        if (sent) {
            EXPECT_EQ(sent->personId, expected->first) << line;
            EXPECT_EQ(sent->number, expected->second) << line;
        }
    }
    // Both kinds of line begin with "pagosend: SMS bestätigt" and part only after it, at ":" or "
    // für", so the count reader must look beyond the shared words.
    EXPECT_FALSE(ConfirmedCountFromLine(SentLine(1, "0170")));
    const std::string faultPrefix = kSenderFaultLinePrefix;
    EXPECT_NE(SentLine(1, "0170").compare(0, faultPrefix.size(), faultPrefix), 0);
}

TEST(SenderProcessTest, ChildGetsOurEnvironmentTheRunsOwnNullInputAndNoStrayDescriptors) {
    ScratchDirectory dir;
    // A descriptor opened without close-on-exec, as a careless library might.
    std::ofstream(dir.Path("stray-marker")) << "x";
    // Without O_CLOEXEC this descriptor would survive the exec, so it is up to RunSender to keep
    // it from the child. It stays open until the run is over; closed earlier, the test would prove
    // nothing.
    const int stray = open(dir.Path("stray-marker").c_str(), O_RDONLY);
    ASSERT_GE(stray, 0);
    AddSenderEnvironment("PAGORA_TEST_ADDED", "added value");
    // The run below gives the same name another value, and the run's value must win.
    AddSenderEnvironment("PAGORA_TEST_PER_RUN", "from the monitor");
    // $$ is the shell's own process number, so readlink and ls look at the descriptors the sender
    // got, not at their own.
    const std::string program = dir.Script("pagosend", R"(env > "$DIR/env"
readlink /proc/$$/fd/0 > "$DIR/stdin"
ls -l /proc/$$/fd/ > "$DIR/fds")");
    const SenderRun run = RunSender(
        program, {},
        {.limitMs = 10000,
         .environment = {{kAlarmTimeVariable, "1766597405"}, {"PAGORA_TEST_PER_RUN", "this run"}}});
    close(stray);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    const std::string environment = dir.Read("env");
    // The line break at the end pins the whole value: without it "PAGORA_RUN_LIMIT_MS=10000" would
    // also match 100000. That variable and PAGORA_SENDER_HIDDEN are not passed in above; RunSender
    // adds them itself, the limit from limitMs.
    for (const char* line : {"PAGORA_SENDER_HIDDEN=1\n", "PAGORA_TEST_ADDED=added value\n",
                             "PAGORA_ALARM_TIME=1766597405\n", "PAGORA_RUN_LIMIT_MS=10000\n",
                             "PAGORA_TEST_PER_RUN=this run\n"}) {
        EXPECT_NE(environment.find(line), std::string::npos) << line << environment;
    }
    EXPECT_EQ(environment.find("from the monitor"), std::string::npos) << "the run's own wins";
    EXPECT_NE(environment.find("PATH="), std::string::npos)
        << "the monitor's own environment is passed on";
    EXPECT_EQ(getenv("PAGORA_TEST_ADDED"), nullptr) << "our own environment stays untouched";
    EXPECT_EQ(dir.Read("stdin"), "/dev/null\n");
    EXPECT_EQ(dir.Read("fds").find("stray-marker"), std::string::npos) << dir.Read("fds");
}

TEST(SenderProcessTest, OutputArrivesLineByLineInOrderAndLongLinesAreCut) {
    ScratchDirectory dir;
    // Longer than the cap by 500 characters. The excess must be dropped, not delivered as a line
    // of its own, or "vier" would not come next.
    const std::string longLine(kSenderLineCap + 500, 'x');
    // The script alternates between standard output and standard error, so the expected order
    // holds only if both are read as one sequence. "drei" ends in CR LF and must arrive without
    // the CR; the last text has no line end and must still be delivered.
    const std::string program = dir.Script("pagosend",
                                           "echo 'pagosend: St\xC3\xB6rung: eins'\n"
                                           "echo zwei >&2\n"
                                           "printf 'drei\\r\\n'\n"
                                           "echo " +
                                               longLine +
                                               "\n"
                                               "echo vier >&2\n"
                                               "printf ohne-Zeilenende");
    std::vector<std::string> lines;
    const SenderRun run = RunSender(
        program, {},
        {.limitMs = 10000, .onLine = [&](const std::string& line) { lines.push_back(line); }});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(lines, (std::vector<std::string>{"pagosend: St\xC3\xB6rung: eins", "zwei", "drei",
                                               longLine.substr(0, kSenderLineCap), "vier",
                                               "ohne-Zeilenende"}));
}

TEST(SenderProcessTest, TalkativeSenderDoesNotBlockOnItsOutput) {
    ScratchDirectory dir;
    // One MiB on each output is far more than a pipe holds. If RunSender did not keep reading,
    // even with no onLine given, head would block and "finished" would never be written.
    const std::string program = dir.Script("pagosend", R"(head -c 1048576 /dev/zero
head -c 1048576 /dev/zero >&2
echo finished > "$DIR/end")");
    const SenderRun run = RunSender(program, {}, 60000);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(dir.Read("end"), "finished\n");
}

TEST(SenderProcessTest, MissingOrSignalledSenders) {
    ScratchDirectory dir;
    const SenderRun missing = RunSender(dir.Path("pagosend"), {"x"}, 1000);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.finished);

    // The file exists but has no execute permission, so a failed exec must come back as not
    // started, just like a missing program.
    std::ofstream(dir.Path("not-executable")) << "#!/bin/sh\n";
    EXPECT_FALSE(RunSender(dir.Path("not-executable"), {}, 1000).started);

    // A sender that dies of a signal within its limit still counts as finished. Its exit code
    // follows the shell's convention, 128 plus the signal: 143 for SIGTERM.
    const SenderRun killed = RunSender(dir.Script("killed", "kill -TERM $$"), {}, 10000);
    EXPECT_TRUE(killed.finished);
    EXPECT_EQ(killed.exitCode, 128 + 15);
}

// Gone, or a zombie that only waits for its reaper (in a container that may be nobody).
bool Gone(const std::string& pid) {
    // The stat line reads like "123 (sleep) Z 1 ...". The name in parentheses may itself contain
    // spaces or ")", so the state is looked for behind the last one. If the file is missing or
    // empty, getline fails and the process counts as gone; the npos check keeps compare from
    // throwing.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t end = text.rfind(')');
    return !stat || end == std::string::npos || text.compare(end, 4, ") Z ") == 0;
}

// The line end that echo writes must go: within a /proc path it would name no file, and Gone would
// report a living process as gone.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(SenderProcessTest, PastTheLimitTheWholeProcessGroupIsEnded) {
    struct Case {
        const char* what;
        std::string script;
        int signal;                      // what ended the sender
        std::vector<std::string> lines;  // what it wrote meanwhile
    };
    // In the second script the sleeps do not inherit the trap and end at SIGTERM, while the shell
    // loops on until SIGKILL. Its standard error is turned away because those lines reach onLine
    // too, and a shell message about a killed child would upset the expected output.
    const Case cases[] = {
        // The shell and the child it started both end at SIGTERM.
        {"sender and its child", "sleep 300 &\necho $! > \"$DIR/child\"\nwait", SIGTERM, {}},
        // Notes SIGTERM and goes on: SIGKILL after the grace.
        {"sender ignoring SIGTERM",
         "trap 'echo TERM' TERM\nexec 2>/dev/null\nsleep 300 &\necho $! > \"$DIR/child\"\n"
         "while :; do sleep 0.1; done",
         SIGKILL,
         {"TERM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        const std::string program = dir.Script("pagosend", "echo $$ > \"$DIR/pid\"\n" + c.script);
        std::vector<std::string> lines;
        // The first sender ends soon after 1000 ms, the second only after the further 500 ms of
        // grace, at about 1500 ms.
        const SenderRun run = RunSender(
            program, {}, {.limitMs = 1000, .graceMs = 500, .onLine = [&](const std::string& line) {
                              lines.push_back(line);
                          }});
        EXPECT_TRUE(run.started);
        EXPECT_FALSE(run.finished);
        EXPECT_TRUE(run.overLimit);
        EXPECT_EQ(run.signal, c.signal);
        // 143 for the sender ended by SIGTERM, 137 for the one that needed SIGKILL.
        EXPECT_EQ(run.exitCode, 128 + c.signal);
        EXPECT_EQ(lines, c.lines);
        ASSERT_TRUE(dir.Exists("child")) << "the script did not get going within the limit";
        for (const char* file : {"pid", "child"}) {
            const std::string pid = FirstLine(dir.Read(file));
            // Polled, because the child is not ours to reap: it may still be listed for a moment
            // after the sender has ended.
            EXPECT_TRUE(WaitUntil([&] { return Gone(pid); })) << file << " " << pid;
        }
    }
}

// Each line costs a write, as a journal line does: the sender writes faster than we read.
TEST(SenderProcessTest, SenderWritingWithoutPauseIsStillEndedAtItsLimit) {
    ScratchDirectory dir;
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(sink, 0);
    std::size_t lines = 0;
    // There is always more output waiting here, so a loop that checked the limit only once the
    // pipe was empty would never get to it. With exec, yes takes the shell's place, and the signal
    // reported is the one that ended yes itself.
    const SenderRun run = RunSender(dir.Script("pagosend", "exec yes"), {},
                                    {.limitMs = 500, .onLine = [&](const std::string& line) {
                                         ++lines;
                                         // yes writes "y" on each line and the line end is
                                         // removed, so one byte is due.
                                         EXPECT_EQ(write(sink, line.data(), line.size()), 1);
                                     }});
    close(sink);
    EXPECT_TRUE(run.overLimit);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_GT(lines, 0u);
}

TEST(SenderProcessTest, RunLimitOfOurOwnEnvironmentWinsOverThePlans) {
    // Only a whole positive number that fits 32 bits replaces the plan's 300000. Zero, an empty
    // value, "12x", "-5" and 99999999999 (above 4294967295) all fall back to it.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {nullptr, 300000}, {"20000", 20000}, {"0", 300000},           {"", 300000},
        {"12x", 300000},   {"-5", 300000},   {"99999999999", 300000},
    };
    for (const auto& [value, limit] : cases) {
        SCOPED_TRACE(value ? value : "unset");
        if (value) {
            setenv(kRunLimitVariable, value, 1);
        } else {
            // The unset row must clear the variable, as the surroundings of the test may have set
            // it.
            unsetenv(kRunLimitVariable);
        }
        EXPECT_EQ(RunLimitMs(300000), limit);
    }
    // The variable belongs to the whole process and would otherwise reach the tests that run after
    // this one.
    unsetenv(kRunLimitVariable);
}

TEST(SenderProcessTest, ProgramPathIsBesideOurs) {
    const std::string path = SenderProgramPath();
    EXPECT_EQ(std::filesystem::path(path).filename(), "pagosend");
    // /proc/self/exe leads to the running binary, so the expected directory depends neither on the
    // working directory nor on PATH. Just the path is checked, not whether a program is there.
    EXPECT_EQ(std::filesystem::path(path).parent_path(),
              std::filesystem::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace pagora
