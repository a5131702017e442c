/*
 * Reads a sender run's two counts back from its log. ReadRunResult starts at most 4096 bytes
 * before the file's end and hands that text to ParseRunResult, which isolates the last line that
 * is not blank and walks it with Take and Number, both moving one shared position. A line that
 * departs from the expected form yields nothing, not partial counts.
 */
#include "outputs/RunLogResult.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/FileText.h"

namespace pagora {

namespace {

// A run log's last line lies near its end; more than this is never needed.
constexpr off_t kTailBytes = 4096;

// The digits at text[at...], advancing at; nothing without a digit or beyond int.
std::optional<int> Number(const std::string& text, std::size_t& at) {
    long long value = 0;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        // Checked after each digit, so the long long cannot overflow however long the run of
        // digits: 2147483647 passes, 2147483648 gives nothing.
        if (value > INT_MAX) return std::nullopt;
        ++at;
    }
    if (at == start) return std::nullopt;
    return static_cast<int>(value);
}

// Moves `at` past the word only when it stands there. `at` may equal the text's size but not
// exceed it, or compare throws.
bool Take(const std::string& text, std::size_t& at, const std::string& word) {
    if (text.compare(at, word.size(), word) != 0) return false;
    at += word.size();
    return true;
}

}  // namespace

std::optional<SmsCounts> ParseRunResult(const std::string& runLogText) {
    std::size_t end = runLogText.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return std::nullopt;
    const std::size_t lineStart = runLogText.find_last_of("\r\n", end);
    const std::string line =
        runLogText.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                          end + 1 - (lineStart == std::string::npos ? 0 : lineStart + 1));
    // The time stamp before " > " is the log's business; the result is what follows it.
    const std::size_t marker = line.find(" > ");
    if (marker == std::string::npos) return std::nullopt;
    std::size_t at = marker + 3;
    if (!Take(line, at, "Ergebnis: ")) return std::nullopt;
    const std::optional<int> confirmed = Number(line, at);
    if (!confirmed || !Take(line, at, " von ")) return std::nullopt;
    const std::optional<int> due = Number(line, at);
    // \xE4 is the Windows-1252 a-umlaut. Text after the last word makes the line no result.
    if (!due || !Take(line, at, " SMS best\xE4tigt") || at != line.size()) return std::nullopt;
    if (*confirmed > *due) return std::nullopt;
    return SmsCounts{*confirmed, *due};
}

std::optional<SmsCounts> ReadRunResult(const std::string& path) {
    const int fd = OpenDataFile(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const off_t from = size > kTailBytes ? size - kTailBytes : 0;
    std::string tail;
    // A failed seek leaves the tail empty, which parses to nothing.
    if (size >= 0 && ::lseek(fd, from, SEEK_SET) == from) {
        char buffer[kTailBytes];
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            tail.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return ParseRunResult(tail);
}

}  // namespace pagora
