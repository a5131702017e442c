#pragma once
// The received SMS on the disk before the modem forgets them: one private file in the data
// directory, one JSON object per line and message, each line written whole under an exclusive
// flock (the modem watch and a running sender both append) and synced before the message is
// deleted from the modem. A message read twice (a crash between the line and the delete) gives
// a second line with the same key; the reader hands on each key once.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modem/ReceivedSms.h"
#include "modem/SmsJoiner.h"

namespace pagora {

// Beside the reply logs, in the data directory.
inline constexpr const char* kReplySpoolFolderName = "Rueckmeldungen";
inline constexpr const char* kReplySpoolFileName = "Eingang.jsonl";

std::string ReplySpoolPath(const std::string& dataDirectory);

struct SpoolEntry {
    ReceivedSms sms;
    int parts = 1;    // of a concatenated message
    int missing = 0;  // parts that never came (given up after their age limit)
    // A PDU that could not be read: kept as it came with the reason, handed on to nobody.
    std::string brokenPdu;
    std::string fault;

    bool Broken() const { return !brokenPdu.empty(); }
};

// The key of a message: the modem, the centre's time stamp as it came, the sender and a hash of
// the text.
std::string ReceivedSmsKey(const std::string& modem, const JoinedSms& sms);
// A broken PDU's key: the modem and a hash of the PDU.
std::string BrokenPduKey(const std::string& modem, std::string_view pdu);

// The centre's time stamp in seconds since 1970 UTC; nothing when it is not valid.
std::optional<std::int64_t> UtcSeconds(const SmsTimestamp& stamp);

std::string SpoolLine(const SpoolEntry& entry);  // without its line end
std::optional<SpoolEntry> ParseSpoolLine(std::string_view line);

// Appends one line per entry and syncs the file (and the folder, when it was created). False
// with a German sentence for the journal when the lines are not surely on the disk.
bool AppendToSpool(const std::string& path, const std::vector<SpoolEntry>& entries,
                   std::string& problem);

// Reads what was appended since the last call; a last line still without its end waits.
class SpoolTail {
public:
    explicit SpoolTail(std::string path) : mPath(std::move(path)) {}
    // Complete lines that came since the last call, read as entries (a line that is no entry,
    // a power cut's half line, is skipped). A file that shrank is read again from its start.
    std::vector<SpoolEntry> TakeNew();

private:
    std::string mPath;
    off_t mOffset = 0;
};

}  // namespace pagora
