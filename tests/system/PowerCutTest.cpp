// A power cut in the middle of the work. SIGKILL to the whole process group stands in for it:
// a crash loses what a program still held, not what the kernel already had, so these tests
// show that nothing is half-written at any moment; that the written data also reaches the
// disk (fdatasync, fsync of files and directories) no test of a running machine can observe.

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "tests/sender/dispatch/DigitPattern.h"
#include "tests/system/SystemRig.h"

namespace pagora::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Like WaitUntil, but looking without pause: write-config is through in milliseconds.
template <typename Condition>
bool WatchClosely(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Whole lines only: each with its time stamp, each ended by CR LF.
::testing::AssertionResult WholeLines(const std::string& content) {
    if (content.size() < 2 || content.compare(content.size() - 2, 2, "\r\n") != 0) {
        return ::testing::AssertionFailure() << "cut off: " << content;
    }
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t end = content.find("\r\n", at);
        if (end - at < kStampPattern.size() ||
            !MatchesDigitPattern(std::string_view(content).substr(at, kStampPattern.size()),
                                 kStampPattern)) {
            return ::testing::AssertionFailure()
                   << "no whole line: " << content.substr(at, end - at);
        }
        at = end + 2;
    }
    return ::testing::AssertionSuccess();
}

TEST(PowerCutTest, ASenderCutOffAfterItsFirstConfirmedSmsLeavesThatLineWhole) {
    SystemRig rig;
    // The network takes its time with each SMS (within the run's time-out): the cut comes while
    // the second is under way.
    std::string configuration = ChainConfiguration();
    const std::string pace = "wait_ms = 300\ntimeout_ms = 300";
    ASSERT_NE(configuration.find(pace), std::string::npos);
    configuration.replace(configuration.find(pace), pace.size(),
                          "wait_ms = 6000\ntimeout_ms = 5000");
    ASSERT_TRUE(rig.Configure(configuration));
    ASSERT_TRUE(rig.StartPhone({"--network-delay-ms", "2500"}));
    ChildProcess sender({.argv = {rig.Path("pagosend"), AlarmSenderArgument("Nord")},
                         .environment = rig.Environment({}),
                         .directory = rig.Path(""),
                         .outputFile = rig.Path("sender.out"),
                         .errorFile = rig.Path("sender.err"),
                         .ownProcessGroup = true});
    std::string runLog;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const std::string& line : SplitLines(rig.Read("sender.err"))) {
                if (const auto name = RunLogNameFromLine(line)) runLog = *name;
            }
            return !runLog.empty() &&
                   rig.Read(runLog).find(" best\xE4tigt (Referenz ") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << rig.Read("sender.err");
    ASSERT_EQ(::kill(-sender.Pid(), SIGKILL), 0);
    const Outcome outcome = sender.Wait(std::chrono::seconds(10));
    EXPECT_TRUE(outcome.signalled) << "the run had ended before the cut";

    const std::string content = rig.Read(runLog);
    EXPECT_TRUE(WholeLines(content));
    EXPECT_NE(content.find(" > SMS an 'Erika Muster ()' best\xE4tigt (Referenz 1)"),
              std::string::npos)
        << content;
}

struct Snapshot {
    std::string monitor;
    std::string plan;
};

Snapshot Files(const SystemRig& rig) {
    return {rig.Read("SMSConfig1.dat"), rig.Read("SMSConfig2.dat")};
}

ino_t Inode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool HasEntryStartingWith(const SystemRig& rig, const std::string& prefix) {
    for (const auto& entry : fs::directory_iterator(rig.Path(""))) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// write-config cut off at several moments of its work. Each file is whole, old or new, and a
// new monitor file never stands beside an old plan (it would alarm loops the plan does not
// know). The files go into place one rename after the other, so a cut between them may leave
// the new plan beside the old monitor file: the monitor then alarms the loops it knew.
TEST(PowerCutTest, WriteConfigCutOffLeavesWholeFilesAndNoNewMonitorFileBesideAnOldPlan) {
    SystemRig rig;
    std::string changed = ChainConfiguration();
    changed += "\n[[loop]]\nname = \"Ost\"\ncode = \"21377\"\ngroups = [\"Zug 1\"]\n";
    ASSERT_TRUE(rig.Configure(changed));
    const Snapshot fresh = Files(rig);
    ASSERT_TRUE(rig.Configure(ChainConfiguration()));
    const Snapshot old = Files(rig);
    ASSERT_NE(old.monitor, fresh.monitor);
    ASSERT_NE(old.plan, fresh.plan);

    struct Moment {
        const char* what;
        std::function<bool(ino_t monitorInode, ino_t planInode)> reached;
    };
    const Moment moments[] = {
        {"new files written beside the old",
         [&](ino_t, ino_t) { return HasEntryStartingWith(rig, "SMSConfig1.dat."); }},
        {"old files kept aside",
         [&](ino_t, ino_t) { return HasEntryStartingWith(rig, "SMSConfig2.dat.old"); }},
        {"plan replaced",
         [&](ino_t, ino_t plan) { return Inode(rig.Path("SMSConfig2.dat")) != plan; }},
        {"monitor file replaced",
         [&](ino_t monitor, ino_t) { return Inode(rig.Path("SMSConfig1.dat")) != monitor; }},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Moment& moment : moments) {
            SCOPED_TRACE(std::string(moment.what) + ", round " + std::to_string(round));
            ASSERT_TRUE(rig.Configure(ChainConfiguration()));
            const ino_t monitorInode = Inode(rig.Path("SMSConfig1.dat"));
            const ino_t planInode = Inode(rig.Path("SMSConfig2.dat"));
            rig.Write("pagora.toml", changed);
            ChildProcess admin({.argv = {rig.Path("pagora-admin"), "write-config",
                                         rig.Path("pagora.toml"), "--dir", rig.Path("")},
                                .environment = rig.Environment({}),
                                .directory = rig.Path(""),
                                .outputFile = rig.Path("admin.out"),
                                .ownProcessGroup = true});
            // The cut comes as soon as the moment is seen, or never when write-config was faster
            // than our look; either way the files must be sound.
            EXPECT_TRUE(WatchClosely(
                [&] { return moment.reached(monitorInode, planInode) || !admin.Running(); },
                std::chrono::seconds(30)));
            ::kill(-admin.Pid(), SIGKILL);
            admin.Wait(std::chrono::seconds(10));

            const Snapshot now = Files(rig);
            EXPECT_TRUE(now.monitor == old.monitor || now.monitor == fresh.monitor);
            EXPECT_TRUE(now.plan == old.plan || now.plan == fresh.plan);
            EXPECT_FALSE(now.monitor == fresh.monitor && now.plan == old.plan)
                << "a new monitor file beside the old plan";
            const Outcome shown =
                rig.Run({"pagora-admin", "show-config", "--dir", rig.Path("")}, 30000);
            EXPECT_TRUE(shown.finished && !shown.signalled && shown.code == 0) << shown.output;
        }
    }
}

}  // namespace
}  // namespace pagora::test
