/*
 * Reads a small file whole after checking its type and mode. Both checks use the open descriptor,
 * not the path, so they apply to the very file that is read even if the name is replaced
 * meanwhile.
 */
#include "common/SecretFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/FileText.h"

namespace pagora {

namespace {

std::string ModeText(mode_t mode) {
    char text[8];
    // The mask removes the file type bits: 0100644 is shown as "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::optional<std::string> ReadSecretBytes(const std::string& path, const std::string& label,
                                           std::size_t limit, std::string& problem) {
    // O_NONBLOCK: a FIFO planted under the name must not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        problem = label + " " + path + " kann nicht gelesen werden (" + ErrnoReason(errno) + ").";
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = label + " " + path + " ist keine gewöhnliche Datei.";
        return std::nullopt;
    }
    // 07137 covers the special bits, execute for owner, write and execute for the group, and
    // everything for others. 0640 leaves 0 and passes; 0644 leaves 0004 and is refused.
    if ((info.st_mode & 07137) != 0 || (info.st_mode & 0400) == 0) {
        ::close(fd);
        problem = label + " " + path + " hat die Rechte " + ModeText(info.st_mode) +
                  "; sie darf nur für ihren Eigentümer und die Gruppe lesbar sein (0600 oder "
                  "0640).";
        return std::nullopt;
    }
    // The extra byte lets a file of exactly `limit` bytes be told from a longer one.
    std::vector<char> buffer(limit + 1);
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t count = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // Saved first, since close may overwrite errno.
            const int error = errno;
            ::close(fd);
            problem =
                label + " " + path + " kann nicht gelesen werden (" + ErrnoReason(error) + ").";
            return std::nullopt;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(fd);
    std::string bytes(buffer.data(), filled);
    std::fill(buffer.begin(), buffer.end(), '\0');
    return bytes;
}

}  // namespace pagora
