/*
 * Tests the check that FaultCommandProblem makes on the owner and the write permissions of a fault
 * command and of the directories that lead to it. The fixture makes small scripts and directories
 * with exact modes, and each table row compares the German sentence that comes back, which is
 * empty when the command is accepted. The last test goes through RunFaultCommand instead and
 * judges it by what reaches standard error and by a file the command leaves behind. Cases about
 * foreign owners need root and are skipped otherwise.
 */
#include "common/FaultCommandRule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/FaultReport.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

namespace fs = std::filesystem;

// As root the files are given to the monitor's user and to a stranger; without root, only what
// needs no change of owner is checked.
constexpr uid_t kMonitorUser = 4321;
// Neither root nor kMonitorUser, so a file with this owner must be refused.
constexpr uid_t kStranger = 4322;

// The effective user counts, as it decides whether chown to another user is allowed.
bool Root() { return ::geteuid() == 0; }
// Without root the test's files belong to the user running it, so that user has to stand in as the
// monitor's user, or the good program would be refused for its owner.
uid_t MonitorUser() { return Root() ? kMonitorUser : ::geteuid(); }

class FaultCommandRuleTest : public ::testing::Test {
protected:
    // Writes a script that does nothing but succeed. The mode is set by chmod afterwards, because
    // a file made by ofstream has no execute bits and loses whatever the umask masks. An empty
    // directory argument means the scratch directory itself. EXPECT is used since ASSERT cannot
    // stand in a function that returns a value.
    std::string Program(const std::string& name, mode_t mode, const std::string& directory = {}) {
        const std::string path = directory.empty() ? mDir.Path(name) : directory + "/" + name;
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
    // The chmod is needed here too: the umask would usually take the group's write bit from a new
    // directory, and 0775 or 01777 would not come out as asked.
    std::string Directory(const std::string& name, mode_t mode) {
        const std::string path = mDir.Path(name);
        fs::create_directory(path);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    // GoogleTest builds a new fixture for each test, so file names used in one test do not meet
    // those of another.
    test::ScratchDirectory mDir;
};

// Covers write permission and file kind. Owners stay those of the running user, so no refusal here
// can come from ownership.
TEST_F(FaultCommandRuleTest, OnlyAProgramNoOneElseCanChangeIsAccepted) {
    const std::string good = Program("good", 0755);
    // 0775 is 0755 plus the group's write bit (020), and 0757 below is 0755 plus the write bit for
    // others (002), so each file breaks the rule in one way.
    const std::string groupWritable = Program("group-writable", 0775);
    const std::string worldWritable = Program("world-writable", 0757);
    const std::string shared = Directory("shared", 0775);
    // Anyone may create files in a directory with mode 01777, but the sticky bit keeps users from
    // renaming or deleting files that are not theirs. A program in it therefore cannot be swapped
    // by others, and it is accepted although the directory is writable for all.
    const std::string sticky = Directory("sticky", 01777);
    fs::create_symlink(good, mDir.Path("link-to-good"));
    fs::create_symlink(groupWritable, mDir.Path("link-to-group-writable"));
    fs::create_symlink(good, shared + "/link-in-shared");

    // The Program calls inside the table create their files while the table is built, so
    // everything exists before the loop starts. The group-writable program appears twice: once for
    // the reason and once for the advice in the same sentence.
    const struct {
        std::string program;
        std::string refusal;  // a part of the sentence; empty: accepted
    } cases[] = {
        {good, ""},
        {mDir.Path("link-to-good"), ""},
        {Program("in-sticky", 0755, sticky), ""},
        {"fault.sh", "on_failure muss ein absoluter Pfad sein"},
        {"", "on_failure muss ein absoluter Pfad sein"},
        {mDir.Path("missing"), "er ist nicht zu öffnen (nicht vorhanden)"},
        {mDir.Path(), "er ist keine gewöhnliche Datei"},
        {groupWritable, "er ist für seine Gruppe beschreibbar (Rechte 0775)"},
        {groupWritable, "'sudo chmod go-w " + groupWritable + "'"},
        {worldWritable, "er ist für alle beschreibbar (Rechte 0757)"},
        // The file counts, not the link that names it.
        {mDir.Path("link-to-group-writable"), "für seine Gruppe beschreibbar"},
        {Program("in-shared", 0755, shared),
         "sein Verzeichnis " + shared + " ist für seine Gruppe"},
        // The link's own directory counts too: there the link can be swapped.
        {shared + "/link-in-shared", "sein Verzeichnis " + shared + " ist für seine Gruppe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string problem = FaultCommandProblem(c.program, MonitorUser());
        if (c.refusal.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.refusal), std::string::npos) << problem;
            // Searching backwards from position 0 can match only at the start, so this checks how
            // the sentence begins.
            EXPECT_EQ(problem.rfind("Der Störungsbefehl ", 0), 0u) << problem;
        }
    }
}

TEST_F(FaultCommandRuleTest, TheOwnerMustBeRootOrTheMonitorsUser) {
    if (!Root()) GTEST_SKIP() << "giving files to other users needs root";
    const struct {
        uid_t owner;
        bool accepted;
    } cases[] = {{0, true}, {kMonitorUser, true}, {kStranger, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        // The owner's number is part of the name, so each round gets a file of its own.
        const std::string program = Program("owned-" + std::to_string(c.owner), 0755);
        // A group of -1 leaves the group as it is; only the owner changes.
        ASSERT_EQ(::chown(program.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        const std::string problem = FaultCommandProblem(program, kMonitorUser);
        if (c.accepted) {
            EXPECT_EQ(problem, "");
        } else {
            // The stranger is the only refused owner in the table, so the sentence has to name
            // 4322.
            EXPECT_NE(problem.find("er gehört dem Benutzer " + std::to_string(kStranger)),
                      std::string::npos)
                << problem;
            EXPECT_NE(problem.find("'sudo chown root: " + program + "'"), std::string::npos)
                << problem;
        }
    }
    // A directory of a stranger on the way: the stranger can put another program there.
    const std::string foreign = Directory("foreign", 0755);
    // The program placed in this directory belongs to root and has mode 0755, so it would pass by
    // itself. Only the directory's owner can cause the refusal.
    ASSERT_EQ(::chown(foreign.c_str(), kStranger, static_cast<gid_t>(-1)), 0);
    const std::string problem = FaultCommandProblem(Program("cmd", 0755, foreign), kMonitorUser);
    EXPECT_NE(problem.find("sein Verzeichnis " + foreign + " gehört dem Benutzer"),
              std::string::npos)
        << problem;
}

// The monitor asks the rule before every start: a refused program never runs, the journal says
// why; the same program made safe runs.
TEST_F(FaultCommandRuleTest, ARefusedFaultCommandIsNotStarted) {
    // The command's visible effect is the file named ran, which shows at the end that it was
    // started.
    const std::string program = mDir.Script("fault", "touch \"$DIR/ran\"");
    ASSERT_EQ(::chmod(program.c_str(), 0775), 0);
    // Capturing has to begin before the call and ends with GetCapturedStderr, so the text holds
    // the refused start only and not the second one.
    testing::internal::CaptureStderr();
    RunFaultCommand(program, kFaultSms, "Nord", "Satz");
    const std::string journal = testing::internal::GetCapturedStderr();
    EXPECT_NE(journal.find("Der Störungsbefehl " + program +
                           " wird nicht gestartet: er ist für "
                           "seine Gruppe beschreibbar"),
              std::string::npos)
        << journal;
    // The refusal must take the place of the start message, not come in addition to it.
    EXPECT_EQ(journal.find("Störungsbefehl gestartet"), std::string::npos) << journal;

    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    RunFaultCommand(program, kFaultSms, "Nord", "Satz");
    // The file is waited for, so the test does not depend on the command having finished when
    // RunFaultCommand returns.
    EXPECT_TRUE(test::WaitUntil([&] { return mDir.Exists("ran"); }));
}

}  // namespace
}  // namespace pagora
