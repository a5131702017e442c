/*
 * Turns alarm events into text lines, reads them back into the list of alarms without an end, and
 * puts both single lines and whole files on the disk. Events are tied together by id alone, so an
 * alarm's state is the sum of its lines. A restart reads the old text, renumbers what is left and
 * replaces the file before new lines are appended to it.
 */
#include "monitor/engine/AlarmQueue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

#include "common/FileText.h"
#include "common/PrivateFile.h"

namespace pagora {

namespace {

// Hex keeps a name with spaces or line breaks a single word on its line: "A 1" becomes "412031".
// The unsigned char matters, since a negative char from a Windows-1252 umlaut would index outside
// kDigits.
std::string Hex(const std::string& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::optional<std::string> FromHex(const std::string& hex) {
    // An odd length means half a byte is missing, as in a line that was cut off.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return std::nullopt;
        bytes += static_cast<char>(value);
    }
    return bytes;
}

}  // namespace

std::string QueueAlarmLine(int id, std::int64_t alarmSeconds, const std::string& loop) {
    return "alarm " + std::to_string(id) + " " + std::to_string(alarmSeconds) + " " + Hex(loop) +
           "\n";
}

std::string QueueStartLine(int id) { return "start " + std::to_string(id) + "\n"; }

std::string QueueEndLine(int id) { return "end " + std::to_string(id) + "\n"; }

std::string QueueHungLine(std::int64_t seconds, const std::string& utf8Sentence) {
    return "hung " + std::to_string(seconds) + " " + Hex(utf8Sentence) + "\n";
}

LeftQueue ReadLeftQueue(const std::string& text) {
    struct Entry {
        int id;
        LeftAlarm alarm;
        bool ended = false;
    };
    std::vector<Entry> entries;
    LeftQueue left;
    std::size_t at = 0;
    // Only text closed by a newline counts as a line, so a last line whose write broke off is
    // ignored.
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::istringstream line(text.substr(at, end - at));
        std::string word;
        line >> word;
        if (word == "alarm") {
            int id = 0;
            long long seconds = 0;
            std::string hex;
            if (!(line >> id >> seconds >> hex)) continue;
            if (const std::optional<std::string> loop = FromHex(hex)) {
                entries.push_back({id, {*loop, seconds, false}});
            }
        } else if (word == "start" || word == "end") {
            int id = 0;
            if (!(line >> id)) continue;
            // A start or end acts only on alarms already read above it; an id without an alarm
            // line changes nothing.
            for (Entry& entry : entries) {
                if (entry.id != id) continue;
                (word == "start" ? entry.alarm.started : entry.ended) = true;
            }
        } else if (word == "hung") {
            long long seconds = 0;
            std::string hex;
            if (!(line >> seconds >> hex)) continue;
            if (const std::optional<std::string> sentence = FromHex(hex)) {
                left.hung.push_back(*sentence);
            }
        }
    }
    // For example, alarm 1, start 1, alarm 2, end 1 leaves only alarm 2, with started still false.
    for (const Entry& entry : entries) {
        if (!entry.ended) left.alarms.push_back(entry.alarm);
    }
    return left;
}

// Left alarms with the old ids 4 and 7 become 1 and 2. The start line is written again so that the
// started mark survives a further restart.
std::string RenumberedQueue(const std::vector<LeftAlarm>& alarms) {
    std::string text;
    int id = 0;
    for (const LeftAlarm& alarm : alarms) {
        text += QueueAlarmLine(++id, alarm.alarmSeconds, alarm.loop);
        if (alarm.started) text += QueueStartLine(id);
    }
    return text;
}

bool AppendQueueLine(const std::string& path, const std::string& line) {
    const int fd = OpenPrivateFile(path, O_WRONLY | O_APPEND);
    if (fd < 0) return false;
    const bool written = WriteFully(fd, line) && ::fdatasync(fd) == 0;
    // Saved because close may overwrite errno, which the caller reads on failure.
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

bool ReplaceQueueFile(const std::string& path, const std::string& text) {
    std::string temporary;
    const int fd = CreatePrivateTemporary(path, temporary);
    if (fd < 0) return false;
    // Synced before the rename, otherwise a power cut could leave the queue's name on a file with
    // missing content.
    bool done = WriteFully(fd, text) && ::fsync(fd) == 0;
    int error = errno;
    ::close(fd);
    if (done && ::rename(temporary.c_str(), path.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    // The rename itself lasts only once the directory is synced. If that fails, the result is
    // false although the new file already stands under the name.
    return SyncDirectory(std::filesystem::path(path).parent_path().string());
}

}  // namespace pagora
