#pragma once
// The written record of one dispatch run: a Windows-1252 file named after the run start in the
// program directory, and the same lines in the window's pane. Old run logs are deleted at the
// start of every run.

#include <functional>
#include <mutex>
#include <string>

#include "sender/dispatch/DateTimeValue.h"

namespace pagora {

// Run logs last written more than this many seconds before the run starts are deleted.
inline constexpr LocalSeconds kRunLogMaxAgeSeconds = 2505600;  // 29 days

class RunLog {
public:
    // pane receives every line without its line end; now dates the lines (std::time when
    // empty).
    explicit RunLog(std::function<void(const std::string&)> pane,
                     std::function<LocalSeconds()> now = {})
        : mPane(std::move(pane)), mNow(std::move(now)) {}
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // "<directory>/YYYY-MM-DD-hh-mm-ss.log", created or emptied. False when the file cannot be
    // created; the lines then still reach the pane.
    bool Open(const std::string& directory, const DateTimeValue& runStart);
    // "dd.mm.YYYY hh:mm:ss > text" with the current local time, CR LF in the file. Several
    // modems' threads may log at once; each line stays whole.
    void LogLine(const std::string& text);
    void Close();

    static std::string FileName(const DateTimeValue& runStart);

private:
    std::function<void(const std::string&)> mPane;
    std::function<LocalSeconds()> mNow;
    std::mutex mMutex;
    int mFd = -1;
};

// Deletes every "*.log" file (not directory) of `directory` whose last write lies more than
// kRunLogMaxAgeSeconds before `now`. Failures are ignored.
void PurgeOldLogs(const std::string& directory, LocalSeconds now);

}  // namespace pagora
