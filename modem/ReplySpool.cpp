/*
 * Keeps received SMS as JSON lines in a file that only grows here, and reads them back.
 * AppendToSpool turns entries into lines with SpoolLine and reports success only after the sync,
 * so a caller must keep its own copy of the messages until it returns true. SpoolTail::TakeNew
 * reads on from a remembered offset, cuts at line ends and has ParseSpoolLine rebuild the entries.
 * The keys come from a message's content alone, so reading it again gives the same key; neither
 * writer nor reader here drops repeats.
 */
#include "modem/ReplySpool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/CivilDate.h"
#include "common/FileText.h"
#include "common/PrivateFile.h"

namespace pagora {

namespace {

using nlohmann::json;

// 64-bit FNV-1a, the product wrapping at 2^64, printed as 16 hex digits with leading zeros. The
// cast keeps bytes above 0x7F from being sign-extended. The result is part of the stored keys:
// another hash would give messages already on disk new keys.
std::string Fnv64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// 3 May 2024, 14:07:09 at two hours east gives "20240503140709+120"; the zone always carries its
// sign.
std::string StampText(const SmsTimestamp& stamp) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%+d", stamp.year, stamp.month,
                  stamp.day, stamp.hour, stamp.minute, stamp.second, stamp.zoneMinutes);
    return text;
}

// A power cut in the middle of a line leaves it without its end: the next line starts on a
// line of its own, so that only the broken one is lost.
bool EndsWithLineEnd(int fd) {
    struct stat file {};
    // An empty file, or one whose size or last byte cannot be read, counts as ended, so no extra
    // line end is put in.
    if (::fstat(fd, &file) != 0 || file.st_size == 0) return true;
    char last = '\n';
    return ::pread(fd, &last, 1, file.st_size - 1) != 1 || last == '\n';
}

// "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Returns false and leaves value as it was when the key is missing or holds another type, so the
// defaults of SpoolEntry stand. Checking the type first keeps get from throwing.
template <typename Value>
bool Read(const json& object, const char* key, Value& value) {
    const auto found = object.find(key);
    if (found == object.end()) return false;
    if constexpr (std::is_same_v<Value, std::string>) {
        if (!found->is_string()) return false;
    } else {
        if (!found->is_number_integer()) return false;
    }
    value = found->get<Value>();
    return true;
}

}  // namespace

std::string ReplySpoolPath(const std::string& dataDirectory) {
    return dataDirectory + "/" + kReplySpoolFolderName + "/" + kReplySpoolFileName;
}

std::string ReceivedSmsKey(const std::string& modem, const JoinedSms& sms) {
    return modem + "|" + StampText(sms.timestamp) + "|" + sms.sender + "|" + Fnv64(sms.text);
}

std::string BrokenPduKey(const std::string& modem, std::string_view pdu) {
    return modem + "|pdu|" + Fnv64(pdu);
}

std::optional<std::int64_t> UtcSeconds(const SmsTimestamp& stamp) {
    if (!stamp.valid) return std::nullopt;
    // The stamp is local time, so the zone is taken off: 14:00 at +120 minutes is 12:00 UTC.
    return DaysFromCivil(stamp.year, stamp.month, stamp.day) * 86400 + stamp.hour * 3600 +
           stamp.minute * 60 + stamp.second - static_cast<std::int64_t>(stamp.zoneMinutes) * 60;
}

std::string SpoolLine(const SpoolEntry& entry) {
    json line = {
        {"key", entry.sms.key}, {"modem", entry.sms.modem}, {"receivedAt", entry.sms.receivedAt}};
    // The "pdu" field is what ParseSpoolLine later tells a broken entry by.
    if (entry.Broken()) {
        line["pdu"] = entry.brokenPdu;
        line["fault"] = entry.fault;
    } else {
        line["sender"] = entry.sms.sender;
        line["text"] = entry.sms.text;
        line["sentAt"] = entry.sms.sentAt;
        line["parts"] = entry.parts;
        line["missing"] = entry.missing;
    }
    // The network's bytes may hold what is no UTF-8: replaced, never a line refused.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<SpoolEntry> ParseSpoolLine(std::string_view text) {
    // Without exceptions, text that is no JSON gives a discarded value, which is no object either.
    const json line = json::parse(text, nullptr, false);
    if (!line.is_object()) return std::nullopt;
    SpoolEntry entry;
    if (!Read(line, "key", entry.sms.key) || entry.sms.key.empty() ||
        !Read(line, "modem", entry.sms.modem) || !Read(line, "receivedAt", entry.sms.receivedAt)) {
        return std::nullopt;
    }
    // A filled "pdu" makes the entry a broken one, and the fields of a readable message are not
    // asked for.
    if (Read(line, "pdu", entry.brokenPdu)) {
        Read(line, "fault", entry.fault);
        if (!entry.brokenPdu.empty()) return entry;
    }
    if (!Read(line, "sender", entry.sms.sender) || !Read(line, "text", entry.sms.text) ||
        !Read(line, "sentAt", entry.sms.sentAt)) {
        return std::nullopt;
    }
    // Optional: without them the entry counts as one part with none missing.
    Read(line, "parts", entry.parts);
    Read(line, "missing", entry.missing);
    return entry;
}

bool AppendToSpool(const std::string& path, const std::vector<SpoolEntry>& entries,
                   std::string& problem) {
    if (entries.empty()) return true;
    const std::string folder = FolderOf(path);
    // A failure is passed over here: the folder mostly exists already, and if it is really missing
    // the open below fails and is reported.
    if (::mkdir(folder.c_str(), 0750) == 0) SyncDirectory(FolderOf(folder));
    // The exclusive open comes first because it alone tells whether this call made the file; a new
    // file needs its folder synced too, or its name could be lost in a power cut.
    bool created = true;
    int fd = OpenPrivateFile(path, O_RDWR | O_APPEND | O_EXCL);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = OpenPrivateFile(path, O_RDWR | O_APPEND);
    }
    const auto fail = [&](int error) {
        problem = "Empfangene SMS nicht gespeichert: " + path + " (" + ErrnoReason(error) +
                  "); sie bleiben im Modem, Speicherplatz und Rechte mit pagora-admin check "
                  "prüfen";
        return false;
    };
    if (fd < 0) return fail(errno);
    // The watch and a running sender append: one holds the file while it writes its lines.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    bool durable = true;
    bool first = true;
    for (const SpoolEntry& entry : entries) {
        // JSON escapes line breaks inside a text, so the only raw line end of an entry is the one
        // added here.
        std::string bytes = SpoolLine(entry) + "\n";
        // Checked once, under the lock: after the first line written here the file ends properly.
        if (first && !EndsWithLineEnd(fd)) bytes.insert(0, "\n");
        first = false;
        // Lines written before the failure stay in the file while the caller is told that the
        // whole batch failed; trying again gives second lines with the same keys.
        if (!WriteFully(fd, bytes)) {
            durable = false;
            break;
        }
    }
    durable = durable && ::fdatasync(fd) == 0;
    // Kept now, since unlocking and closing may overwrite errno.
    int error = errno;
    ::flock(fd, LOCK_UN);
    // A close error is taken up only when all went well before, so the first cause is the one
    // reported.
    if (::close(fd) != 0 && durable) {
        durable = false;
        error = errno;
    }
    if (durable && created && !SyncDirectory(folder)) {
        durable = false;
        error = errno;
    }
    return durable || fail(error);
}

std::vector<SpoolEntry> SpoolTail::TakeNew() {
    std::vector<SpoolEntry> entries;
    const int fd = OpenDataFile(mPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return entries;
    struct stat file {};
    if (::fstat(fd, &file) != 0) {
        ::close(fd);
        return entries;
    }
    // A file shorter than the offset is not the one read before.
    if (file.st_size < mOffset) mOffset = 0;
    std::string text;
    char buffer[8192];
    for (off_t at = mOffset;;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, at);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
        at += count;
    }
    ::close(fd);
    // What follows the last line end may still be in writing and is left for the next call.
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos) return entries;
    // With the offset at 100 and 80 bytes read whose last line end is at index 59, the offset
    // becomes 160 and the last 20 bytes are read again next time.
    mOffset += static_cast<off_t>(end + 1);
    std::size_t start = 0;
    // text[end] is a line end, so find succeeds for each start up to end.
    while (start <= end) {
        const std::size_t lineEnd = text.find('\n', start);
        if (std::optional<SpoolEntry> entry =
                ParseSpoolLine(std::string_view(text).substr(start, lineEnd - start))) {
            entries.push_back(std::move(*entry));
        }
        start = lineEnd + 1;
    }
    return entries;
}

}  // namespace pagora
