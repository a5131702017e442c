#include "sender/dispatch/RunLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "common/PrivateFile.h"

namespace pagora {

RunLog::~RunLog() { Close(); }

std::string RunLog::FileName(const DateTimeValue& runStart) {
    return runStart.FormatDateTime(kLogFileNameFormat) + ".log";
}

bool RunLog::Open(const std::string& directory, const DateTimeValue& runStart) {
    Close();
    std::lock_guard lock(mMutex);
    const std::string path = directory + "/" + FileName(runStart);
    // A link planted under a run-log name must not make us empty another file.
    // Members' names and numbers: readable by the installation's group only.
    mFd = OpenPrivateFile(path, O_WRONLY | O_TRUNC | O_NOFOLLOW);
    return mFd >= 0;
}

void RunLog::LogLine(const std::string& text) {
    std::lock_guard lock(mMutex);
    const DateTimeValue now = mNow ? DateTimeValue::FromLocalSeconds(mNow()) : DateTimeValue::Now();
    const std::string line = now.FormatDateTime(kLogTimeFormat) + " > " + text;
    if (mFd >= 0) {
        // Written at once, so the file holds every line even if the process ends abruptly.
        const std::string fileLine = line + "\r\n";
        std::size_t done = 0;
        while (done < fileLine.size()) {
            const ssize_t n = ::write(mFd, fileLine.data() + done, fileLine.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    if (mPane) mPane(line);
}

void RunLog::Close() {
    std::lock_guard lock(mMutex);
    if (mFd >= 0) {
        ::fsync(mFd);
        ::close(mFd);
        mFd = -1;
    }
}

namespace {

// The pattern "*.log" knew no case: "ALT.LOG" and "x.Log" are run logs as much as "x.log".
bool HasLogEnding(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ending = name.substr(name.size() - 4);
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".log";
}

}  // namespace

void PurgeOldLogs(const std::string& directory, LocalSeconds now) {
    namespace fs = std::filesystem;
    const LocalSeconds threshold = now - kRunLogMaxAgeSeconds;
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (!HasLogEnding(name)) continue;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        LocalSeconds written = 0;
        try {
            written = LocalSecondsFromUtc(info.st_mtime);
        } catch (const std::invalid_argument&) {
            continue;  // a time we cannot place is no reason to delete
        }
        if (written < threshold) ::unlink(path.c_str());
    }
}

}  // namespace pagora
