#include "common/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/FileText.h"

namespace pagora {

namespace {

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool MakePrivate(int fd, const std::string& directory) {
    struct stat dir {};
    struct stat file {};
    if (::stat(directory.c_str(), &dir) == 0 && ::fstat(fd, &file) == 0 &&
        file.st_gid != dir.st_gid) {
        const int saved = errno;
        // Refused unless we belong to that group: the file then keeps our own group.
        if (::fchown(fd, static_cast<uid_t>(-1), dir.st_gid) != 0) errno = saved;
    }
    return ::fchmod(fd, kPrivateFileMode) == 0;
}

int OpenPrivateFile(const std::string& path, int flags) {
    // The data directory is the group's: a link planted at the name must not make us write to,
    // or change the mode of, a file elsewhere.
    // Nor may a FIFO there hold us: only a regular file is opened.
    const int fd = OpenDataFile(path, flags | O_CREAT | O_NOFOLLOW, kPrivateFileMode);
    if (fd < 0) return -1;
    MakePrivate(fd, DirectoryOf(path));
    return fd;
}

int CreatePrivateTemporary(const std::string& path, std::string& name) {
    name = path + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (!MakePrivate(fd, DirectoryOf(path))) {
        const int saved = errno;
        ::close(fd);
        ::unlink(name.c_str());
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace pagora
