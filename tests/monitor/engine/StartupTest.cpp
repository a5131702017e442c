/*
 * Checks how the monitor gets its configuration at the start and on a reload, and how the lock on
 * its directory keeps a second monitor out. LoadConfiguration goes through fixed steps: lock, read
 * SMSConfig1.dat, try to open SMSConfig2.dat, then decode; a refusal ends the sequence with a
 * message and an exit code. FakeChecks writes each call into one list, so a test sees both the
 * order and the point where it stopped. The later tests use real directories and child processes,
 * because locks and exits cannot be shown with a fake.
 */
#include "monitor/engine/Startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "common/FileText.h"
#include "common/FormatConstants.h"
#include "common/MessageReporter.h"
#include "common/ProgramDirectory.h"
#include "common/Scrambler.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

// Each field ends with '#'. The first is the format version, the sixth arrives as peaksExamined
// (8), and L1 is the name of the only loop.
const std::string kGoodText = "100#60#300#2#5000#8#20#60000#90#30#3600000#L1#2#1060#0#0#1160#0#0#";

// Records what the checks did instead of showing boxes and exiting.
class FakeChecks : public StartupChecks {
public:
    bool lockFree = true;
    std::string lockProblem;  // with lockFree false: the lock is unusable, not held
    std::map<std::string, std::string> files;
    std::vector<std::string> events;

    LockAttempt AcquireInstanceLock() override {
        events.push_back("lock");
        // An empty problem together with a lock not acquired means that another monitor holds it;
        // a text means the lock could not be used at all.
        return {lockFree, lockFree ? std::string() : lockProblem};
    }
    std::optional<std::string> ReadProgramFile(const std::string& name) override {
        // Noted before the lookup, so an attempt on a missing file shows up in the events as well.
        events.push_back("read " + name);
        const auto found = files.find(name);
        if (found == files.end()) return std::nullopt;
        return found->second;
    }
    bool CanOpenProgramFile(const std::string& name) override {
        events.push_back("open " + name);
        // Only the presence of the name counts, which is why the tests can give the plan as an
        // empty string.
        return files.count(name) != 0;
    }
    void ShowWarning(const std::string& caption, const std::string& text) override {
        events.push_back("warning " + caption + ": " + text);
    }
    // Returns, where the real one ends the process. LoadConfiguration therefore has to come back
    // without a configuration and without taking further steps.
    void EndProcess(int exitCode) override { events.push_back("exit " + std::to_string(exitCode)); }
};

// Both files are good, so the refusal can only come from the lock. The problem itself becomes the
// message, and the exit code is 1, where a lock held by another monitor gives 0.
TEST(LoadConfiguration, AnUnusableLockIsAFaultOfItsOwn) {
    FakeChecks checks;
    checks.lockFree = false;
    checks.lockProblem = "Das Verzeichnis /opt/pagora kann nicht geöffnet oder gesperrt werden ...";
    checks.files = {{"SMSConfig1.dat", Scrambled(kGoodText)}, {"SMSConfig2.dat", ""}};
    EXPECT_FALSE(LoadConfiguration(checks).has_value());
    EXPECT_EQ(checks.events, (std::vector<std::string>{
                                 "lock", "warning Fehler: " + checks.lockProblem, "exit 1"}));
}

TEST(LoadConfiguration, EveryRefusalShowsItsMessageAndExitsWithZero) {
    // The texts as the user reads them, written out here rather than taken from the code.
    const std::string notConfigured =
        "warning Fehler: 'Zelvano Pagora' ist noch nicht korrekt für den Betrieb "
        "konfiguriert.\n\nGrund: Kann Konfigurationsdatei von 'Zelvano' für 'Zelvano Pagora' "
        "nicht finden.\nBitte schreiben Sie die Konfiguration mit 'pagora-admin write-config'.";
    const std::string damaged =
        "warning Fehler: 'Zelvano Pagora' hat einen Fehler in der Konfigurationsdatei "
        "festgestellt.\nBitte schreiben Sie die Konfiguration mit 'pagora-admin write-config' neu.";
    // The homepage is the one part taken from the code's constants; the rest is spelled out.
    const std::string unknownFormat =
        std::string(
            "warning Unbekanntes Format: Es wurde eine Konfigurationsdatei von einer "
            "weiterentwickelten 'Zelvano Pagora'-Version gefunden.\nDiese 'Zelvano "
            "Pagora'-Version ist nicht in der Lage, die Datei zu öffnen.\nLaden Sie sich "
            "die aktuelle 'Zelvano Pagora'-Version von unserer Homepage '") +
        kHomepageUrl + "'\nherunter, installieren Sie diese und versuchen Sie den Vorgang erneut. ";
    // The rows are ordered by how far the sequence gets. In the last four both files are there and
    // the content decides: "x" is no number and counts as version 0, hence damaged; 101 is above
    // the known 100, hence an unknown format; good text followed by 70000 blanks is refused as
    // damaged for its length.
    const struct {
        const char* what;
        bool lockFree;
        std::map<std::string, std::string> files;
        std::vector<std::string> events;
    } cases[] = {
        {"second monitor",
         false,
         {{"SMSConfig1.dat", Scrambled(kGoodText)}, {"SMSConfig2.dat", ""}},
         {"lock", "warning Fehler: 'Zelvano Pagora' ist bereits gestartet", "exit 0"}},
        {"no SMSConfig1.dat",
         true,
         {{"SMSConfig2.dat", ""}},
         {"lock", "read SMSConfig1.dat", notConfigured, "exit 0"}},
        {"no SMSConfig2.dat",
         true,
         {{"SMSConfig1.dat", Scrambled(kGoodText)}},
         {"lock", "read SMSConfig1.dat", "open SMSConfig2.dat", notConfigured, "exit 0"}},
        {"version 0",
         true,
         {{"SMSConfig1.dat", Scrambled("x#60#")}, {"SMSConfig2.dat", ""}},
         {"lock", "read SMSConfig1.dat", "open SMSConfig2.dat", damaged, "exit 0"}},
        {"version 101",
         true,
         {{"SMSConfig1.dat", Scrambled("101#60#")}, {"SMSConfig2.dat", ""}},
         {"lock", "read SMSConfig1.dat", "open SMSConfig2.dat", unknownFormat, "exit 0"}},
        {"too long",
         true,
         {{"SMSConfig1.dat", Scrambled(kGoodText + std::string(70000, ' '))},
          {"SMSConfig2.dat", ""}},
         {"lock", "read SMSConfig1.dat", "open SMSConfig2.dat", damaged, "exit 0"}},
    };
    for (const auto& c : cases) {
        FakeChecks checks;
        checks.lockFree = c.lockFree;
        checks.files = c.files;
        EXPECT_FALSE(LoadConfiguration(checks).has_value()) << c.what;
        EXPECT_EQ(checks.events, c.events) << c.what;
    }
}

TEST(LoadConfiguration, GoodFilesGiveTheConfigurationWithoutMessages) {
    FakeChecks checks;
    // "plan" is no valid alarm plan, and the load succeeds all the same: at this point the file is
    // only opened, not read.
    checks.files = {{"SMSConfig1.dat", Scrambled(kGoodText)}, {"SMSConfig2.dat", "plan"}};
    const auto configuration = LoadConfiguration(checks);
    ASSERT_TRUE(configuration.has_value());
    EXPECT_EQ(configuration->settings.peaksExamined, 8);
    ASSERT_EQ(configuration->loops.size(), 1u);
    EXPECT_EQ(configuration->loops[0].name, "L1");
    EXPECT_EQ(checks.events,
              (std::vector<std::string>{"lock", "read SMSConfig1.dat", "open SMSConfig2.dat"}));
}

// A reload reports its trouble in the result. No box is shown and no exit is asked for, so the
// single read must be the only event in the failing cases too.
TEST(ReloadConfiguration, ReadsOnlyTheMonitorsFileAndSaysWhyItCannotBeTaken) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        std::string problem;  // empty: loaded
    };
    const std::vector<Case> cases = {
        {"good", Scrambled(kGoodText), ""},
        {"missing", std::nullopt, "Die Datei SMSConfig1.dat kann nicht gelesen werden"},
        {"damaged", Scrambled("x#"),
         "Die Datei SMSConfig1.dat ist besch\xC3\xA4"
         "digt"},
        {"truncated to nothing", "",
         "Die Datei SMSConfig1.dat ist besch\xC3\xA4"
         "digt"},
        {"newer format", Scrambled("101#60#"),
         "Die Datei SMSConfig1.dat hat ein unbekanntes Format (Version 101)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        FakeChecks checks;  // the lock is not asked for and no plan is needed
        // Without a value the file is absent from the map, which is "missing"; an empty string is
        // a file with nothing in it, which is "damaged".
        if (test.file) checks.files["SMSConfig1.dat"] = *test.file;
        const ReloadAttempt attempt = ReloadConfiguration(checks);
        EXPECT_EQ(attempt.problem, test.problem);
        EXPECT_EQ(attempt.configuration.has_value(), test.problem.empty());
        EXPECT_EQ(checks.events, std::vector<std::string>{"read SMSConfig1.dat"});
    }
}

// Loops are matched by name and then compared. Süd goes from 1160 to 1400 and is changed, Ost has
// no counterpart before and West none after, and Nord is the same and goes unmentioned. The count
// of 3 is that of the new list.
TEST(ReloadConfiguration, JournalSentenceNamesAddedChangedAndGoneLoops) {
    const auto loop = [](const std::string& name, int frequency) {
        LoopEntry entry;
        entry.name = name;
        entry.toneCount = 1;
        entry.tones[0].frequency = frequency;
        return entry;
    };
    const std::vector<LoopEntry> before = {loop("Nord", 1060),
                                           loop("S\xFC"
                                                "d",
                                                1160),
                                           loop("West", 1270)};
    Configuration after;
    after.loops = {loop("Nord", 1060),
                   loop("S\xFC"
                        "d",
                        1400),
                   loop("Ost", 1530)};
    EXPECT_EQ(DescribeReload(before, after),
              "Konfiguration neu geladen: 3 Schleifen; neu: 'Ost'; ge\xC3\xA4ndert: "
              "'S\xC3\xBC"
              "d'; entfallen: 'West'");
    // With no differences the three lists drop out, and a single loop takes the singular.
    after.loops = {loop("Nord", 1060)};
    EXPECT_EQ(DescribeReload({loop("Nord", 1060)}, after), "Konfiguration neu geladen: 1 Schleife");
}

// Whether a separate process could take the directory's lock right now.
bool ChildCanLock(const std::string& directory) {
    const pid_t child = fork();
    if (child == 0) _exit(TryLockDirectory(directory) >= 0 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status to read and counts as "cannot lock".
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(InstanceLock, SecondProcessIsRefusedWhileTheFirstHoldsTheDirectory) {
    test::ScratchDirectory dir;
    // Shows first that the directory can be locked at all; otherwise the refusals below would
    // prove nothing.
    ASSERT_TRUE(ChildCanLock(dir.Path()));
    const int fd = TryLockDirectory(dir.Path());
    ASSERT_GE(fd, 0);
    // Without close-on-exec, a program started by the monitor would inherit the descriptor and
    // could keep the directory locked after the monitor has ended.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(ChildCanLock(dir.Path()));
    // What a member of the group can do inside the directory frees nothing: there is no lock
    // file to delete, and a file or link of the old lock's name is not the lock.
    dir.Write("ZELVANOPAGORA.lock", "");
    std::filesystem::remove(dir.Path("ZELVANOPAGORA.lock"));
    ASSERT_EQ(symlink("/tmp", dir.Path("ZELVANOPAGORA.lock").c_str()), 0);
    EXPECT_FALSE(ChildCanLock(dir.Path()));
    // The descriptor is the lock: closing it is all it takes to let the next process in.
    close(fd);
    EXPECT_TRUE(ChildCanLock(dir.Path()));
}

// The failure text separates the two kinds of refusal, both of which return -1: it gives a reason
// when the directory cannot be opened and is empty when another process holds the lock.
TEST(InstanceLock, AnUnusableDirectorySaysWhyAndAHeldOneDoesNot) {
    test::ScratchDirectory dir;
    dir.Write("file", "");
    ASSERT_EQ(symlink(dir.Path().c_str(), dir.Path("link").c_str()), 0);
    const struct {
        std::string path;
        std::string failure;
    } cases[] = {
        {dir.Path("missing"), "open: nicht vorhanden"},
        {dir.Path("file"), "open: " + ErrnoReason(ENOTDIR)},
        // A link in the place of the directory would lock another installation's directory;
        // with O_DIRECTORY the kernel calls it "not a directory".
        {dir.Path("link"), "open: " + ErrnoReason(ENOTDIR)},
    };
    for (const auto& c : cases) {
        std::string failure;
        EXPECT_EQ(TryLockDirectory(c.path, &failure), -1) << c.path;
        EXPECT_EQ(failure, c.failure) << c.path;
    }
    const int fd = TryLockDirectory(dir.Path());
    ASSERT_GE(fd, 0);
    const pid_t child = fork();
    if (child == 0) {
        // Filled beforehand, so that an empty text afterwards proves it was cleared and not merely
        // left alone.
        std::string childFailure = "untouched";
        _exit(TryLockDirectory(dir.Path(), &childFailure) == -1 && childFailure.empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "held: no failure text";
    close(fd);
}

// Writes to stderr because that is the stream EXPECT_EXIT compares with its pattern.
class StderrReporter : public MessageReporter {
public:
    void Show(const std::string& caption, const std::string& text, MessageIcon) override {
        std::cerr << caption << ": " << text << std::endl;
    }
};

TEST(SystemStartupChecks, ReadsTheFilesOfItsDirectory) {
    test::ScratchDirectory dir;
    StderrReporter reporter;
    SystemStartupChecks checks(reporter, dir.Path(), dir.Path());
    // Seven bytes: the six written out, among them a line end and a zero, and the literal's own
    // closing zero. The comparison below fails if reading converts line ends or stops at a zero.
    dir.Write("SMSConfig1.dat", std::string("a\r\nb\0c", 7));
    // Linux lets a directory be opened for reading, so a successful open alone would not show that
    // this is no file.
    std::filesystem::create_directory(dir.Path() + "/SMSConfig2.dat");
    EXPECT_EQ(checks.ReadProgramFile("SMSConfig1.dat"), std::string("a\r\nb\0c", 7));
    EXPECT_FALSE(checks.ReadProgramFile("missing.dat").has_value());
    EXPECT_FALSE(checks.CanOpenProgramFile("SMSConfig2.dat"));  // a directory
    EXPECT_TRUE(checks.CanOpenProgramFile("SMSConfig1.dat"));
    // The returned attempt is gone at the end of this statement, yet the next line still finds the
    // directory locked: the lock stays with the process and does not hang on the result.
    EXPECT_TRUE(checks.AcquireInstanceLock().acquired);
    EXPECT_FALSE(ChildCanLock(dir.Path()));
}

// EXPECT_EXIT runs the call in a child process, so the real EndProcess can end it without taking
// the test program along. The suffix DeathTest makes GoogleTest run this suite before the others.
TEST(SystemStartupChecksDeathTest, MissingPlanShowsTheMessageAndExitsWithZero) {
    test::ScratchDirectory dir;
    dir.Write("SMSConfig1.dat", Scrambled(kGoodText));
    StderrReporter reporter;
    SystemStartupChecks checks(reporter, dir.Path(), dir.Path());
    EXPECT_EXIT(LoadConfiguration(checks), testing::ExitedWithCode(0),
                "Fehler: 'Zelvano Pagora' ist noch nicht korrekt");
}

TEST(ProgramDirectory, IsTheDirectoryOfThisTestProgram) {
    const std::string dir = ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    // Ties the test to the name of its own executable; renaming the build target means changing it
    // here as well.
    EXPECT_TRUE(std::filesystem::exists(dir + "/monitor_engine_startup_test"));
    // Callers put "/" and a file name behind it, as the line above does.
    EXPECT_NE(dir.back(), '/');
    EXPECT_EQ(DataDirectory(), dir) << "a build tree keeps its files beside its programs";
}

// Only a path that ends in the whole components /usr/lib/pagora is mapped, and whatever stands
// before them is kept: /tmp/scratch/root stays in front of /opt/pagora. A further component
// (/old), a longer last name (pagora2) or a longer first one (xusr) leaves the path as it is, and
// so does an empty path.
TEST(DataDirectory, IsTheProgramDirectoryExceptForThePackagesOwn) {
    const struct {
        const char* programs;
        const char* data;
    } cases[] = {
        {"/usr/lib/pagora", "/opt/pagora"},
        {"/tmp/scratch/root/usr/lib/pagora", "/tmp/scratch/root/opt/pagora"},
        {"/home/wehr/pagora/build/bin", "/home/wehr/pagora/build/bin"},
        {"/opt/pagora", "/opt/pagora"},
        {"/usr/lib/pagora/old", "/usr/lib/pagora/old"},
        {"/usr/lib/pagora2", "/usr/lib/pagora2"},
        {"/srv/xusr/lib/pagora", "/srv/xusr/lib/pagora"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DataDirectoryOf(c.programs), c.data) << c.programs;
}

}  // namespace
}  // namespace pagora
