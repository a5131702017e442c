#pragma once
// Where the incident book puts its reply-log lines: the real file in the monitor
// (ReplyLogFile), a list in a test.

#include <string>

namespace pagora {

class ReplyLogWriter {
public:
    virtual ~ReplyLogWriter() = default;
    // One line of the incident's log (ReplyLog.h), without its line end. The line must be on
    // the disk when this returns; a failure is the writer's to report, the book goes on with
    // its tally in memory.
    virtual void Append(const std::string& incidentId, const std::string& line) = 0;
};

}  // namespace pagora
