/*
 * Tests OpenPrivateFile and CreatePrivateTemporary on real files: the mode must be 0640, the group
 * that of the directory, and a failure -1 with the reason in errno. Both hand back an open
 * descriptor that the caller closes. The mode and group are then read from the file by its path.
 */
#include "common/PrivateFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>

#include "tests/support/FileMode.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using test::ModeOf;

TEST(PrivateFileTest, NewFilesAreReadableByTheGroupOnlyWhateverTheUmask) {
    // A mask of 0 takes nothing away, while 077 would turn a requested 0640 into 0600. Getting
    // 0640 under all three shows that the result does not depend on the mask.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        test::ScratchDirectory dir;
        test::ScopedUmask umask(mask);
        // The flags carry no O_CREAT although the file does not exist yet: OpenPrivateFile creates
        // it by itself.
        const int fd = OpenPrivateFile(dir.Path("run.log"), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(ModeOf(dir.Path("run.log")).permissions, 0640u);

        std::string name;
        const int temporary = CreatePrivateTemporary(dir.Path("SMSConfig2.dat"), name);
        ASSERT_GE(temporary, 0);
        ::close(temporary);
        // The name comes back through the second argument: the target's path, a dot and a further
        // part, so the temporary lies in the same directory as its target.
        EXPECT_EQ(name.rfind(dir.Path("SMSConfig2.dat."), 0), 0u) << name;
        EXPECT_EQ(ModeOf(name).permissions, 0640u);
    }
}

// What an earlier version left readable by all is tightened when it is opened again, and keeps
// its lines.
TEST(PrivateFileTest, AnOpenedFileThatAllCouldReadIsTightened) {
    test::ScratchDirectory dir;
    const std::string path = dir.Path("old.log");
    std::ofstream(path) << "line 1\n";
    // Set explicitly, since the umask might already have made the file narrower and left nothing
    // to tighten.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const int fd = OpenPrivateFile(path, O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "line 2\n", 7), 7);
    ::close(fd);
    EXPECT_EQ(ModeOf(path).permissions, 0640u);
    EXPECT_EQ(dir.Read("old.log"), "line 1\nline 2\n");
}

TEST(PrivateFileTest, FilesTakeTheGroupOfTheirDirectory) {
    // Empty when there is no second group this process may give files to.
    const std::optional<gid_t> other = test::AssignableOtherGroup();
    if (!other) {
        GTEST_SKIP() << "no group other than our own to give files to";
    }
    test::ScratchDirectory dir;
    // An owner of -1 leaves the owner unchanged.
    ASSERT_EQ(::chown(dir.Path().c_str(), static_cast<uid_t>(-1), *other), 0);

    const int fd = OpenPrivateFile(dir.Path("PagoraSystem.toml"), O_WRONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // On Linux a new file takes the group of the process unless the directory has its setgid bit
    // set, so a match here means the group was taken over on purpose.
    EXPECT_EQ(ModeOf(dir.Path("PagoraSystem.toml")).group, *other);

    std::string name;
    const int temporary = CreatePrivateTemporary(dir.Path("SMSConfig1.dat"), name);
    ASSERT_GE(temporary, 0);
    ::close(temporary);
    EXPECT_EQ(ModeOf(name).group, *other);
    EXPECT_EQ(ModeOf(name).permissions, 0640u);
}

TEST(PrivateFileTest, AFileThatCannotBeCreatedReportsTheReason) {
    test::ScratchDirectory dir;
    // Cleared first so that an ENOENT left by an earlier call cannot pass for this one.
    errno = 0;
    EXPECT_EQ(OpenPrivateFile(dir.Path("missing/run.log"), O_WRONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    std::string name;
    EXPECT_EQ(CreatePrivateTemporary(dir.Path("missing/SMSConfig1.dat"), name), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The data directory is the group's: a member may plant a link at a log's name, pointing at a
// file of the monitor's user or at a name that does not exist yet. Neither is written, created
// or has its mode changed.
TEST(PrivateFileTest, APlantedLinkIsNeitherFollowedNorReplaced) {
    test::ScratchDirectory dir;
    const std::string victim = dir.Path("victim");
    std::ofstream(victim) << "secret\n";
    // 0600 differs from the 0640 given to private files, so a mode change through the link would
    // show.
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(victim.c_str(), dir.Path("existing.log").c_str()), 0);
    // This target does not exist: an open that creates files and follows links would make it.
    ASSERT_EQ(::symlink(dir.Path("created").c_str(), dir.Path("dangling.log").c_str()), 0);
    for (const char* name : {"existing.log", "dangling.log"}) {
        for (const int flags : {O_WRONLY | O_TRUNC, O_WRONLY | O_APPEND}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(flags));
            errno = 0;
            EXPECT_EQ(OpenPrivateFile(dir.Path(name), flags), -1);
            // ELOOP is what open reports for a symbolic link as the last path part under
            // O_NOFOLLOW. Following the link with O_TRUNC would have emptied the victim.
            EXPECT_EQ(errno, ELOOP);
        }
    }
    EXPECT_EQ(dir.Read("victim"), "secret\n");
    EXPECT_EQ(ModeOf(victim).permissions, 0600u);
    EXPECT_FALSE(dir.Exists("created"));
}

}  // namespace
}  // namespace pagora
