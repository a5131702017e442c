#include "common/SenderProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using test::ScratchDirectory;
using test::SplitNul;
using test::WaitUntil;

TEST(SenderProcessTest, ArgumentsArriveUnchangedAndTheExitCodeComesBack) {
    ScratchDirectory dir;
    const std::string program =
        dir.Script("pagosend", R"(for a in "$@"; do printf '%s\0' "$a"; done > "$DIR/args"
exit 7)");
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

TEST(SenderProcessTest, ChildGetsOurEnvironmentTheHiddenFlagNullInputAndNoStrayDescriptors) {
    ScratchDirectory dir;
    // A descriptor opened without close-on-exec, as a careless library might.
    std::ofstream(dir.Path("stray-marker")) << "x";
    const int stray = open(dir.Path("stray-marker").c_str(), O_RDONLY);
    ASSERT_GE(stray, 0);
    AddSenderEnvironment("PAGORA_TEST_ADDED", "added value");
    const std::string program = dir.Script("pagosend", R"(env > "$DIR/env"
readlink /proc/$$/fd/0 > "$DIR/stdin"
ls -l /proc/$$/fd/ > "$DIR/fds")");
    const SenderRun run = RunSender(program, {}, 10000);
    close(stray);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    const std::string environment = dir.Read("env");
    EXPECT_NE(environment.find("PAGORA_SENDER_HIDDEN=1\n"), std::string::npos);
    EXPECT_NE(environment.find("PAGORA_TEST_ADDED=added value\n"), std::string::npos);
    EXPECT_NE(environment.find("PATH="), std::string::npos)
        << "the monitor's own environment is passed on";
    EXPECT_EQ(getenv("PAGORA_TEST_ADDED"), nullptr) << "our own environment stays untouched";
    EXPECT_EQ(dir.Read("stdin"), "/dev/null\n");
    EXPECT_EQ(dir.Read("fds").find("stray-marker"), std::string::npos) << dir.Read("fds");
}

TEST(SenderProcessTest, TalkativeSenderDoesNotBlockOnItsOutput) {
    ScratchDirectory dir;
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

    std::ofstream(dir.Path("not-executable")) << "#!/bin/sh\n";
    EXPECT_FALSE(RunSender(dir.Path("not-executable"), {}, 1000).started);

    const SenderRun killed = RunSender(dir.Script("killed", "kill -TERM $$"), {}, 10000);
    EXPECT_TRUE(killed.finished);
    EXPECT_EQ(killed.exitCode, 128 + 15);
}

TEST(SenderProcessTest, SenderOutlivingTheLimitIsLeftRunningAndReapedLater) {
    ScratchDirectory dir;
    const std::string program = dir.Script("pagosend", R"(echo $$ > "$DIR/pid"
sleep 1
echo done > "$DIR/done")");
    const SenderRun run = RunSender(program, {}, 100);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.finished);
    ASSERT_TRUE(WaitUntil([&] { return dir.Exists("done"); })) << "the sender is not stopped";
    const std::string pid = dir.Read("pid").substr(0, dir.Read("pid").find('\n'));
    // No zombie: the process entry disappears once it has ended.
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists("/proc/" + pid); })) << pid;
}

TEST(SenderProcessTest, ProgramPathIsBesideOurs) {
    const std::string path = SenderProgramPath();
    EXPECT_EQ(std::filesystem::path(path).filename(), "pagosend");
    EXPECT_EQ(std::filesystem::path(path).parent_path(),
              std::filesystem::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace pagora
