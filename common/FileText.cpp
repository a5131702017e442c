/*
 * Opens, reads, writes and syncs files on plain POSIX descriptors and turns errno values into
 * German reasons. Callers learn of a failure through a return value, with the cause in errno or
 * the error argument. ReadDataFile goes through OpenDataFile and so accepts regular files only,
 * while ReadFileText opens whatever the path names; both leave the reading to ReadAll.
 */
#include "common/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pagora {

std::string ErrnoReason(int error) {
    switch (error) {
        case ENOENT:
            return "nicht vorhanden";
        case EACCES:
        case EPERM:
            return "keine Berechtigung";
        case EISDIR:
            return "ist ein Verzeichnis";
        case ENOSPC:
            return "kein Platz mehr auf dem Datenträger";
        case EROFS:
            return "Dateisystem nur lesbar";
        case kNotRegularFile:
            return "ist keine gewöhnliche Datei";
        default:
            return std::strerror(error);
    }
}

int OpenDataFile(const std::string& path, int flags, unsigned mode) {
    // A link planted in the group's directory must not make us write to a file elsewhere.
    const bool writing = (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0;
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end. O_NOFOLLOW covers the
    // last path component only, and a plain read may still follow a link.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | (writing ? O_NOFOLLOW : 0),
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        // A FIFO opened for writing without a reader says ENXIO; name it as what it is.
        struct stat status {};
        if (errno == ENXIO && ::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            errno = kNotRegularFile;
        }
        return -1;
    }
    struct stat status {};
    // The test is on the open descriptor, not the path, so it judges the very file that was
    // opened.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = kNotRegularFile;
        return -1;
    }
    return fd;
}

namespace {

// Takes over fd and closes it on every way out. The caller's text is replaced only after a
// complete read; on an error it stays as it was.
FileRead ReadAll(int fd, std::string& text, int& error) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Saved before close, which may change errno.
            error = errno;
            ::close(fd);
            return FileRead::ReadFailed;
        }
    }
    ::close(fd);
    text = std::move(bytes);
    return FileRead::Ok;
}

}  // namespace

FileRead ReadFileText(const std::string& path, std::string& text, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return FileRead::OpenFailed;
    }
    return ReadAll(fd, text, error);
}

FileRead ReadDataFile(const std::string& path, std::string& text, int& error) {
    const int fd = OpenDataFile(path, O_RDONLY);
    if (fd < 0) {
        error = errno;
        return FileRead::OpenFailed;
    }
    return ReadAll(fd, text, error);
}

bool WriteFully(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from where it stopped. A
        // result of 0 counts as failure, or the loop could spin forever.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Syncing a file does not cover its directory entry; after a create or rename this call makes the
// name itself durable.
bool SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    // Keeps the errno of fsync for the caller across the close.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

}  // namespace pagora
