/*
 * Wraps the POSIX calls for reading a whole file, writing a whole buffer and syncing a directory,
 * and turns errno values into German text. Failures come back as return values, with the errno
 * kept for the caller to pass to ErrnoReason.
 */
#include "common/FileText.h"

#include <fcntl.h>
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
        default:
            return std::strerror(error);
    }
}

FileRead ReadFileText(const std::string& path, std::string& text, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return FileRead::OpenFailed;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Saved before close, which may set errno itself.
            error = errno;
            ::close(fd);
            return FileRead::ReadFailed;
        }
    }
    ::close(fd);
    // The caller's string is replaced only after a complete read; on failure it keeps its old
    // content.
    text = std::move(bytes);
    return FileRead::Ok;
}

bool WriteFully(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A signal arrived before anything was written, so the same rest is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A short write moves the start forward: if 4 of 10 bytes were taken, the next call offers
        // the other 6.
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    // Keeps the errno of fsync across close, so that the caller sees why the sync failed.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

}  // namespace pagora
