/*
 * Appends reply log lines to one file per incident and reads such a file back. Append opens and
 * closes the file for each line and reports success to nobody; a failure to open, write or sync
 * goes to the callback given at construction. A line counts as stored once its data is synced and,
 * for a new file, the folder entry too.
 */
#include "replies/ReplyLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/FileText.h"
#include "common/PrivateFile.h"

namespace pagora {

namespace {

// Trailing slashes go first, so "/var/log/" gives "/var"; a bare name gives "." and "/log" gives
// "/".
std::string ParentOf(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

// A power cut in the middle of a line leaves it without its end: the next line starts on a
// line of its own, so that only the broken one is lost.
bool EndsWithLineEnd(int fd) {
    struct stat file {};
    // An empty file needs no line end before its first line, and one that cannot be examined is
    // treated the same way.
    if (::fstat(fd, &file) != 0 || file.st_size == 0) return true;
    char last = '\n';
    return ::pread(fd, &last, 1, file.st_size - 1) != 1 || last == '\n';
}

}  // namespace

std::string ReplyLogFileName(const std::string& incidentId) {
    std::string name;
    for (const char c : incidentId) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-') {
            name += c;
        } else if (c == ':') {
            name += '_';
        } else {
            // Room for the percent sign, two hex digits and the terminator: "/" becomes "%2F". A
            // literal "_" is escaped as well, so it cannot collide with a colon.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            name += escaped;
        }
    }
    return name + ".jsonl";
}

ReplyLogFile::ReplyLogFile(std::string folder, std::function<void(const std::string&)> onFailure)
    : mFolder(std::move(folder)), mOnFailure(std::move(onFailure)) {}

std::string ReplyLogFile::PathOf(const std::string& incidentId) const {
    return mFolder + "/" + ReplyLogFileName(incidentId);
}

void ReplyLogFile::Append(const std::string& incidentId, const std::string& line) {
    const std::string path = PathOf(incidentId);
    // mkdir succeeds just when the folder is new, and then its entry in the parent is synced. Its
    // failure is not reported here, since a missing folder shows when the file is opened.
    if (::mkdir(mFolder.c_str(), 0750) == 0) SyncDirectory(ParentOf(mFolder));
    bool created = true;
    // O_EXCL tells a new file from an existing one, and read access is needed for the look at the
    // last byte.
    int fd = OpenPrivateFile(path, O_RDWR | O_APPEND | O_EXCL);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = OpenPrivateFile(path, O_RDWR | O_APPEND);
    }
    if (fd < 0) {
        Fail(path, errno);
        return;
    }
    const std::string bytes = (EndsWithLineEnd(fd) ? "" : "\n") + line + "\n";
    bool durable = WriteFully(fd, bytes) && ::fdatasync(fd) == 0;
    // Saved at once, because close may overwrite errno.
    int error = errno;
    if (::close(fd) != 0 && durable) {
        durable = false;
        error = errno;
    }
    if (durable && created && !SyncDirectory(mFolder)) {
        durable = false;
        error = errno;
    }
    if (!durable) Fail(path, error);
}

void ReplyLogFile::Fail(const std::string& path, int error) const {
    if (mOnFailure) {
        mOnFailure("Rückmeldung nicht gespeichert: " + path + " (" + ErrnoReason(error) +
                   "); Zählung läuft im Speicher weiter, Speicherplatz und Rechte mit "
                   "pagora-admin check prüfen");
    }
}

std::optional<ReplyLogContents> ReadReplyLogFile(const std::string& path) {
    std::string text;
    int error = 0;
    // An unreadable file gives nothing, whereas an empty one gives contents without events.
    if (ReadFileText(path, text, error) != FileRead::Ok) return std::nullopt;
    return ReadReplyLog(text);
}

}  // namespace pagora
