/*
 * Reads a secret through one descriptor: opened, checked for type and mode, then read up to a cap,
 * so the checks and the bytes concern the same file even if the path is replaced meanwhile.
 * Passwords and HMAC keys share this path, then keep the first line without its trailing blanks.
 * Failures return nullopt with a German sentence that names the path but not the content.
 */
#include "common/SecretFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/FileText.h"

namespace pagora {

namespace {

// The mask drops the file type bits: 0100644 becomes "0644".
std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// A password or token is one line; a larger file is not one of ours.
constexpr std::size_t kSecretFileLimit = 4096;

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
    // 07137 covers setuid, setgid, sticky, execute for owner and group, group write and everything
    // for others. 0640 leaves no bit; 0644 leaves 04 and is refused. The second test demands owner
    // read, so 0040 fails too.
    if ((info.st_mode & 07137) != 0 || (info.st_mode & 0400) == 0) {
        ::close(fd);
        problem = label + " " + path + " hat die Rechte " + ModeText(info.st_mode) +
                  "; sie darf nur für ihren Eigentümer und die Gruppe lesbar sein (0600 oder "
                  "0640).";
        return std::nullopt;
    }
    // The extra byte reveals an oversized file without reading it all: with a limit of 4096,
    // reading stops at 4097.
    std::vector<char> buffer(limit + 1);
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t count = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // Saved first, because close may overwrite errno.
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

std::optional<std::string> ReadSecretFile(const std::string& path, std::string& error) {
    std::optional<std::string> bytes = ReadSecretBytes(path, "Die Datei", kSecretFileLimit, error);
    if (!bytes) return std::nullopt;
    if (bytes->size() > kSecretFileLimit) {
        error = "Die Datei " + path + " ist zu groß für ein Passwort oder Token.";
        return std::nullopt;
    }
    // Without a newline find gives npos, and substr takes the whole content.
    std::string line = bytes->substr(0, bytes->find('\n'));
    // Handles Windows line ends as well: "abc \r\n" yields "abc". Leading blanks stay part of the
    // secret.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    if (line.empty()) {
        error = "Datei '" + path + "' ist leer";
        return std::nullopt;
    }
    return line;
}

std::optional<std::string> ReadHmacKeyFile(const std::string& path, std::string& problem) {
    constexpr std::size_t kLimit = 4096;
    std::optional<std::string> bytes = ReadSecretBytes(path, "Die Schlüsseldatei", kLimit, problem);
    if (!bytes) return std::nullopt;
    std::string key = bytes->substr(0, bytes->find('\n'));
    std::fill(bytes->begin(), bytes->end(), '\0');
    while (!key.empty() && (key.back() == '\r' || key.back() == ' ' || key.back() == '\t')) {
        key.pop_back();
    }
    // Measured after trimming, so 15 characters and a space are too short, as is an empty file.
    if (key.size() < kMinHmacKeyLength) {
        std::fill(key.begin(), key.end(), '\0');
        problem = "Die Schlüsseldatei " + path + " enthält keinen Schlüssel von mindestens " +
                  std::to_string(kMinHmacKeyLength) +
                  " Zeichen in ihrer ersten Zeile; bitte einen erzeugen, z. B. mit "
                  "'head -c 32 /dev/urandom | base64', und dieselbe Datei auf beide Rechner "
                  "legen.";
        return std::nullopt;
    }
    return key;
}

}  // namespace pagora
