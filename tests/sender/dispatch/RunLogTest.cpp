/*
 * Checks the run log on real files: its name, the lines it writes to file and pane, its
 * permissions, how it avoids names already taken, and how old logs are purged. The fixture gives a
 * test its own temporary directory and removes it afterwards. Most tests take a start time, open a
 * RunLog in that directory, log, close it and read the file back by its name. The first 19
 * characters of a line are its time stamp, so the checks cut them off before they compare text.
 */
#include "sender/dispatch/RunLog.h"

#include "tests/sender/dispatch/DigitPattern.h"
#include "tests/sender/dispatch/FileTimes.h"
#include "tests/support/FileMode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace pagora {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged, so the tests can check "\r\n" exactly. A file that cannot be opened
// gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/pagora-runlog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
    }
    void TearDown() override { fs::remove_all(mDir); }

    std::string mDir;
};

TEST_F(RunLogTest, FileNameFollowsTheRunStart) {
    DateTimeValue start;
    // Month 5 and minute 3 must come out as "05" and "03"; with a fixed width, names sort by time.
    start.SetFromParts(2008, 5, 12, 14, 3, 59);
    EXPECT_EQ(RunLog::FileName(start), "2008-05-12-14-03-59.log");
}

TEST_F(RunLogTest, LinesGoToFileAndPaneWithTheTimeOfEachLine) {
    std::vector<std::string> pane;
    // The pane gets a line without its line end; only the file has "\r\n" added.
    RunLog log([&](const std::string& line) { pane.push_back(line); });
    const DateTimeValue start = DateTimeValue::Now();
    ASSERT_TRUE(log.Open(mDir, start));
    // The time is taken before and after logging, because the second may turn over in between; the
    // stamp of the first line has to equal one of the two.
    const std::string before = DateTimeValue::Now().FormatDateTime(kLogTimeFormat);
    log.LogLine("Beginne Verarbeitung");
    // Split after \xDC and \xFC because the "b" and "f" that follow are hex digits and would be
    // read into the escapes.
    log.LogLine(
        "\xDC"
        "berpr\xFC"
        "fe");
    const std::string after = DateTimeValue::Now().FormatDateTime(kLogTimeFormat);
    log.Close();

    const std::string content = ReadFile(fs::path(mDir) / RunLog::FileName(start));
    ASSERT_EQ(pane.size(), 2u);
    // Equality of the whole content also shows that Open and Close write no lines of their own.
    EXPECT_EQ(content, pane[0] + "\r\n" + pane[1] + "\r\n");
    for (const std::string& line : pane) {
        // 22 characters are the 19 of the stamp and the three of " > ".
        EXPECT_TRUE(test::MatchesDigitPattern(line.substr(0, 22), test::kStampPattern)) << line;
    }
    const std::string stamp = pane[0].substr(0, 19);
    EXPECT_TRUE(stamp == before || stamp == after) << stamp;
    EXPECT_EQ(pane[0].substr(19), " > Beginne Verarbeitung");
    EXPECT_EQ(pane[1].substr(19),
              " > \xDC"
              "berpr\xFC"
              "fe");
}

// The run log names members and their numbers: the installation's group may read it, no one
// else, whatever umask the monitor was started with.
TEST_F(RunLogTest, TheFileIsReadableByTheDirectorysGroupOnly) {
    // Without another group that this user may assign, the group checks drop out and only the mode
    // is tested.
    const std::optional<gid_t> other = test::AssignableOtherGroup();
    if (other) {
        // The owner -1 leaves the owner as it is and changes the group alone.
        ASSERT_EQ(::chown(mDir.c_str(), static_cast<uid_t>(-1), *other), 0);
    }
    // With umask 0 nothing is masked away, so the mode 0640 has to come from the log itself; a
    // file created with 0666 would show up as 0666.
    test::ScopedUmask umask(0);
    RunLog log(nullptr);
    const DateTimeValue start = DateTimeValue::Now();
    ASSERT_TRUE(log.Open(mDir, start));
    log.LogLine("Erika Muster +49 170 1234567");
    log.Close();
    const test::FileMode mode = test::ModeOf(mDir + "/" + RunLog::FileName(start));
    EXPECT_EQ(mode.permissions, 0640u);
    if (other) {
        EXPECT_EQ(mode.group, *other);
    }
}

// Two runs of one second, or of the hour that repeats when summer time ends, share a run
// start: the later one takes the next free name and leaves whatever stands under a taken one.
TEST_F(RunLogTest, ATakenNameIsNeverOpenedAndTheNextFreeOneIsUsed) {
    DateTimeValue start;
    start.SetFromParts(2008, 5, 12, 14, 3, 59);
    enum class Kind { File, Link, DanglingLink, Directory };
    struct Taken {
        const char* name;
        Kind kind;
    };
    struct Case {
        const char* what;
        std::vector<Taken> taken;
        const char* expected;
    };
    // The search starts at the plain name and then tries -2, -3 and so on. In the gap case "-2"
    // exists but the plain name is free, so the plain name is used.
    const Case cases[] = {
        {"nothing there", {}, "2008-05-12-14-03-59.log"},
        {"an earlier run's log",
         {{"2008-05-12-14-03-59.log", Kind::File}},
         "2008-05-12-14-03-59-2.log"},
        {"two earlier runs",
         {{"2008-05-12-14-03-59.log", Kind::File}, {"2008-05-12-14-03-59-2.log", Kind::File}},
         "2008-05-12-14-03-59-3.log"},
        {"a gap is filled", {{"2008-05-12-14-03-59-2.log", Kind::File}}, "2008-05-12-14-03-59.log"},
        {"a planted link", {{"2008-05-12-14-03-59.log", Kind::Link}}, "2008-05-12-14-03-59-2.log"},
        {"a dangling planted link",
         {{"2008-05-12-14-03-59.log", Kind::DanglingLink}},
         "2008-05-12-14-03-59-2.log"},
        {"a directory",
         {{"2008-05-12-14-03-59.log", Kind::Directory}},
         "2008-05-12-14-03-59-2.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fs::path(mDir) / "case";
        fs::remove_all(dir);
        fs::create_directory(dir);
        // The link's target lies outside the case directory and has known content, so a write that
        // followed the link would show in it.
        const fs::path target = fs::path(mDir) / "target";
        std::ofstream(target, std::ios::binary) << "fremd\r\n";
        for (const Taken& t : c.taken) {
            // A file holds its own name as content, which the check after the run compares.
            if (t.kind == Kind::File) std::ofstream(dir / t.name, std::ios::binary) << t.name;
            if (t.kind == Kind::Link) fs::create_symlink(target, dir / t.name);
            if (t.kind == Kind::DanglingLink) {
                // Creating a file through a dangling link can create its target; "nowhere" must
                // therefore still be missing at the end.
                fs::create_symlink(fs::path(mDir) / "nowhere", dir / t.name);
            }
            if (t.kind == Kind::Directory) fs::create_directory(dir / t.name);
        }
        RunLog log(nullptr);
        ASSERT_TRUE(log.Open(dir.string(), start));
        EXPECT_EQ(log.Name(), c.expected);
        log.LogLine("eigene Zeile");
        log.Close();
        // After the stamp exactly one line is left, so the log began as an empty file.
        EXPECT_EQ(ReadFile(dir / c.expected).substr(19), " > eigene Zeile\r\n");
        for (const Taken& t : c.taken) {
            // symlink_status looks at the link itself. Following it would report the target's
            // type, and a dangling link as not found.
            EXPECT_EQ(fs::symlink_status(dir / t.name).type(),
                      t.kind == Kind::File        ? fs::file_type::regular
                      : t.kind == Kind::Directory ? fs::file_type::directory
                                                  : fs::file_type::symlink)
                << t.name;
            if (t.kind == Kind::File) {
                EXPECT_EQ(ReadFile(dir / t.name), t.name) << "untouched";
            }
        }
        EXPECT_EQ(ReadFile(target), "fremd\r\n");
        EXPECT_FALSE(fs::exists(fs::path(mDir) / "nowhere"));
    }
}

// Two senders of the same second at once: each gets a log of its own, each line in its own.
TEST_F(RunLogTest, TwoRunsOfTheSameSecondKeepBothLogs) {
    DateTimeValue start;
    start.SetFromParts(2008, 10, 26, 2, 30, 0);
    RunLog first(nullptr);
    RunLog second(nullptr);
    // Both logs are open before either has a line, so the second must see the first one's name as
    // taken while that file is still empty.
    ASSERT_TRUE(first.Open(mDir, start));
    ASSERT_TRUE(second.Open(mDir, start));
    EXPECT_NE(first.Name(), second.Name());
    first.LogLine("erster Lauf");
    second.LogLine("zweiter Lauf");
    first.LogLine("erster Lauf, Ende");
    first.Close();
    second.Close();
    const std::string one = ReadFile(fs::path(mDir) / first.Name());
    const std::string two = ReadFile(fs::path(mDir) / second.Name());
    EXPECT_NE(one.find(" > erster Lauf\r\n"), std::string::npos) << one;
    EXPECT_NE(one.find(" > erster Lauf, Ende\r\n"), std::string::npos) << one;
    EXPECT_EQ(one.find("zweiter"), std::string::npos) << one;
    // Here the whole content is compared: the second file holds its one line and nothing of the
    // first run.
    EXPECT_EQ(two.substr(19), " > zweiter Lauf\r\n");
}

TEST_F(RunLogTest, ALogThatCannotBeCreatedStillFillsThePane) {
    DateTimeValue start;
    start.SetFromParts(2008, 5, 12, 14, 3, 59);
    std::vector<std::string> pane;
    RunLog log([&](const std::string& line) { pane.push_back(line); });
    // The parent directory does not exist. Open reports false, leaves the name empty and does not
    // create the directory, yet LogLine still serves the pane.
    EXPECT_FALSE(log.Open(mDir + "/fehlt", start));
    EXPECT_EQ(log.Name(), "");
    log.LogLine("Beginne Verarbeitung");
    log.Close();
    ASSERT_EQ(pane.size(), 1u);
    EXPECT_EQ(pane[0].substr(19), " > Beginne Verarbeitung");
    EXPECT_FALSE(fs::exists(fs::path(mDir) / "fehlt"));
}

TEST_F(RunLogTest, PurgeDeletesLogFilesOlderThanTwentyNineDays) {
    const std::int64_t now = std::time(nullptr);
    struct Entry {
        const char* name;
        std::int64_t mtime;
        bool directory;
        bool kept;
    };
    // The limit is 29 x 86400 = 2505600 seconds: that age is kept, one second more is deleted. The
    // name need not look like a run log, only end in ".log". The time -5000000000 lies some 158
    // years before 1970.
    const Entry entries[] = {
        {"2008-05-12-14-03-59.log", now - 2505600, false, true},  // exactly 29 days
        {"2008-05-12-14-03-58.log", now - 2505601, false, false},
        {"fresh.log", now, false, true},
        {"notes.log", now - 40 * 86400, false, false},
        {"ALT.LOG", now - 40 * 86400, false, false},  // the ending counts whatever its case
        {"Bericht.Log", now - 40 * 86400, false, false},
        {"FRISCH.LOG", now, false, true},
        {"x.log", now - 40 * 86400, true, true},  // a directory is never touched
        {"old.txt", now - 40 * 86400, false, true},
        {"old.log.bak", now - 40 * 86400, false, true},
        {"ancient.log", -5000000000, false, false},  // before 1900 counts as second 0
    };
    for (const Entry& e : entries) {
        test::MakeEntryWrittenAt(fs::path(mDir) / e.name, e.mtime, e.directory);
    }
    // The same "now" that the file times were computed from is passed in, so the boundary cases do
    // not depend on how long the set-up took.
    PurgeOldLogs(mDir, now);
    for (const Entry& e : entries) {
        EXPECT_EQ(fs::exists(fs::path(mDir) / e.name), e.kept) << e.name;
    }
}

}  // namespace
}  // namespace pagora
