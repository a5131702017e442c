/*
 * Exercises ChildProcess with small shell commands and a sleep: what the child is given, where its
 * streams go, and how a normal exit, a signal, a timeout and a failed start are told apart. The
 * last test looks beyond the direct child and follows a grandchild through /proc, since
 * ChildProcess itself reports on the shell alone.
 */
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora::test {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, RunsWithItsArgumentsEnvironmentAndDirectory) {
    ScratchDirectory dir;
    // The word after the script becomes $0, so "one two" arrives as $1, and its space shows that
    // no second shell has split it.
    ChildProcess child({.argv = {"/bin/sh", "-c",
                                 "printf '%s|%s|%s' \"$1\" \"$PAGORA_X\" \"$PWD\"; "
                                 "printf 'fault' >&2; exit 3",
                                 "sh", "one two"},
                        .environment = {"PAGORA_X=wert"},
                        .directory = dir.Path(),
                        .outputFile = dir.Path("out"),
                        .errorFile = dir.Path("err")});
    const ChildOutcome outcome = child.Wait(30s);
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.signalled);
    EXPECT_EQ(outcome.code, 3);
    EXPECT_EQ(outcome.output, "one two|wert|" + dir.Path());
    EXPECT_EQ(outcome.errors, "fault");
}

TEST(ChildProcess, OneFileTakesBothStreams) {
    ScratchDirectory dir;
    ChildProcess child(
        {.argv = {"/bin/sh", "-c", "echo a; echo b >&2"}, .outputFile = dir.Path("both")});
    const ChildOutcome outcome = child.Wait(30s);
    EXPECT_EQ(outcome.code, 0);
    // Two separate openings of the file would each start at offset 0, and "b" would replace "a".
    EXPECT_EQ(outcome.output, "a\nb\n");
    EXPECT_EQ(outcome.errors, "");
}

TEST(ChildProcess, OutlivingTheLimitIsKilledAndSaysSo) {
    ScratchDirectory dir;
    ChildProcess child({.argv = {"/bin/sleep", "60"}, .outputFile = dir.Path("out")});
    EXPECT_TRUE(child.Running());
    const ChildOutcome outcome = child.Wait(200ms);
    // The limit of 200 ms passes long before the 60 s sleep ends, so the signal reported below is
    // the one Wait sent itself.
    EXPECT_FALSE(outcome.finished);
    EXPECT_TRUE(outcome.signalled);
    EXPECT_EQ(outcome.code, SIGKILL);
    EXPECT_FALSE(child.Running());
}

TEST(ChildProcess, ASignalEndingTheChildIsReported) {
    ChildProcess child({.argv = {"/bin/sh", "-c", "kill -TERM $$"}});
    const ChildOutcome outcome = child.Wait(30s);
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.signalled);
    EXPECT_EQ(outcome.code, SIGTERM);
}

TEST(ChildProcess, AProgramThatCannotStartEndsWith127) {
    ChildProcess child({.argv = {"/nonexistent/program"}});
    EXPECT_FALSE(child.Running());
    // No process exists here, so Wait returns at once with the status the constructor filled in.
    const ChildOutcome outcome = child.Wait(1s);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.code, 127);
}

// Alive and not a zombie waiting to be reaped by someone else.
bool Alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // The entry disappears once the process has been reaped, and then there is no line to read.
    if (!std::getline(in, line)) return false;
    // The program name stands in parentheses and may contain some itself, so the last one counts.
    // In "123 (sleep) S" it is at 10 and the state letter at 12.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A shell's pipeline in a group of its own goes with it; without the group, its children stay.
TEST(ChildProcess, KillingAnOwnGroupEndsTheWholePipeline) {
    for (const bool ownGroup : {true, false}) {
        SCOPED_TRACE(ownGroup);
        ScratchDirectory dir;
        ChildProcess shell(
            {.argv = {"/bin/sh", "-c", "sleep 60 & echo $! > \"$1\"; wait", "sh", dir.Path("pid")},
             .ownProcessGroup = ownGroup});
        // The shell creates the file before echo fills it; the newline shows that the number is
        // complete.
        ASSERT_TRUE(WaitUntil([&] { return dir.Read("pid").find('\n') != std::string::npos; }));
        const pid_t sleeper = std::stoi(dir.Read("pid"));
        ASSERT_TRUE(Alive(sleeper));
        shell.Kill();
        if (ownGroup) {
            // Kill reaps the shell, not the sleeper, whose end may show a little later.
            EXPECT_TRUE(WaitUntil([&] { return !Alive(sleeper); }));
        } else {
            EXPECT_TRUE(Alive(sleeper));
            // Nothing else would end this sleeper before its 60 s are over.
            kill(sleeper, SIGKILL);
        }
    }
}

}  // namespace
}  // namespace pagora::test
