// Files of the data directory: whatever a member of the group plants under a name (a FIFO, a
// directory, a link, a device), opening neither waits nor follows it, and the reason names it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/FileText.h"
#include "common/PrivateFile.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

struct Planted {
    const char* what;
    std::function<void(const test::ScratchDirectory&, const std::string& path)>
        plant;       // null: none
    int writeError;  // of the opener for appending (0: it opens)
    int readError;   // of the reader (0: it reads)
};

TEST(DataFileTest, OnlyARegularFileOpensAndNothingWaits) {
    const Planted cases[] = {
        {"a file",
         [](const test::ScratchDirectory& d, const std::string&) {
             d.Write("PagoraLog.txt", "x\r\n");
         },
         0, 0},
        {"nothing", nullptr, 0, ENOENT},
        {"a FIFO",
         [](const test::ScratchDirectory&, const std::string& p) {
             ASSERT_EQ(::mkfifo(p.c_str(), 0660), 0);
         },
         kNotRegularFile, kNotRegularFile},
        {"a directory",
         [](const test::ScratchDirectory&, const std::string& p) {
             std::filesystem::create_directory(p);
         },
         EISDIR, kNotRegularFile},
        {"a link to a file",
         [](const test::ScratchDirectory& d, const std::string& p) {
             d.Write("target", "x\r\n");
             std::filesystem::remove(p);
             std::filesystem::create_symlink(d.Path("target"), p);
         },
         ELOOP, 0},
        {"a link to a device",
         [](const test::ScratchDirectory&, const std::string& p) {
             std::filesystem::remove(p);
             std::filesystem::create_symlink("/dev/zero", p);
         },
         ELOOP, kNotRegularFile},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDirectory dir;
        const std::string path = dir.Path("PagoraLog.txt");
        if (c.plant) c.plant(dir, path);
        // A FIFO without a reader would block an open for reading or writing for ever: the
        // test's own thread would hang here, which the ctest limit would show.
        errno = 0;
        const int fd = OpenDataFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (c.writeError == 0) {
            EXPECT_GE(fd, 0) << std::strerror(errno);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.writeError) << ErrnoReason(errno);
            if (c.writeError == kNotRegularFile) {
                EXPECT_EQ(ErrnoReason(errno), "ist keine gewöhnliche Datei");
            }
        }
        if (fd >= 0) ::close(fd);
        const int privateFd = OpenPrivateFile(path, O_WRONLY | O_APPEND);
        EXPECT_EQ(privateFd >= 0, c.writeError == 0);
        if (privateFd >= 0) ::close(privateFd);

        // Again as planted for the reader (the opener may have created the file).
        if (c.writeError == 0) std::filesystem::remove(path);
        if (c.plant && c.writeError == 0) c.plant(dir, path);
        std::string text;
        int error = 0;
        const FileRead read = ReadDataFile(path, text, error);
        if (c.readError == 0) {
            EXPECT_EQ(read, FileRead::Ok);
            EXPECT_EQ(text, "x\r\n");
        } else {
            EXPECT_EQ(read, FileRead::OpenFailed);
            EXPECT_EQ(error, c.readError) << ErrnoReason(error);
        }
    }
}

}  // namespace
}  // namespace pagora
