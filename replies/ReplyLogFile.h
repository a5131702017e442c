#pragma once
// The reply logs on the disk: one private file (0640) per incident in a folder of their own
// beside the alarm log, each line synced before Append returns.

#include <functional>
#include <optional>
#include <string>

#include "replies/ReplyLog.h"
#include "replies/ReplyLogWriter.h"

namespace pagora {

// The folder of the reply logs in the data directory.
inline constexpr const char* kReplyLogFolderName = "Rueckmeldungen";

// The file name of an incident's reply log: "<incident id>.jsonl" with ':' as '_' (the id is
// "host:ms:sequence") and every byte other than a letter, a digit or '-' as "%XX", so that no
// id names a path elsewhere and two ids never share a file.
std::string ReplyLogFileName(const std::string& incidentId);

class ReplyLogFile : public ReplyLogWriter {
public:
    // folder: created (0750) at the first line when it is missing. onFailure gets a German
    // sentence for the operator when a line could not be made durable.
    ReplyLogFile(std::string folder, std::function<void(const std::string&)> onFailure);

    void Append(const std::string& incidentId, const std::string& line) override;

    std::string PathOf(const std::string& incidentId) const;

private:
    void Fail(const std::string& path, int error) const;

    std::string mFolder;
    std::function<void(const std::string&)> mOnFailure;
};

// The events of one reply log on the disk; nothing when the file cannot be read.
std::optional<ReplyLogContents> ReadReplyLogFile(const std::string& path);

}  // namespace pagora
