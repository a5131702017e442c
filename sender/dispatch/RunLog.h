#pragma once
// The written record of one dispatch run: a Windows-1252 file named after the run start in the
// program directory, and the same lines in the window's pane. Old run logs are deleted at the
// start of every run.

#include <functional>
#include <mutex>
#include <string>

#include "plan/DateTimeValue.h"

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

    // Creates "<directory>/YYYY-MM-DD-hh-mm-ss.log", or, when that name is taken (a run of the
    // same second, the hour that repeats when summer time ends), "...-2.log", "...-3.log" and
    // so on: an existing file is never opened, let alone emptied. False when no file can be
    // created; the lines then still reach the pane.
    bool Open(const std::string& directory, const DateTimeValue& runStart);
    // The file name the last Open created; empty when it created none.
    const std::string& Name() const { return mName; }
    // "dd.mm.YYYY hh:mm:ss > text" with the current local time, CR LF in the file, which is on
    // the disk when this returns. Several modems' threads may log at once; each line stays
    // whole.
    void LogLine(const std::string& text);
    void Close();

    // The name of the attempt'th try (1: the plain run start).
    static std::string FileName(const DateTimeValue& runStart, int attempt = 1);

private:
    std::function<void(const std::string&)> mPane;
    std::function<LocalSeconds()> mNow;
    std::mutex mMutex;
    int mFd = -1;
    std::string mName;
};

// Deletes every "*.log" file (not directory) of `directory` whose last write lies more than
// kRunLogMaxAgeSeconds before `now`. Failures are ignored.
void PurgeOldLogs(const std::string& directory, LocalSeconds now);

}  // namespace pagora
