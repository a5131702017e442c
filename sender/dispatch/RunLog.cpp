#include "sender/dispatch/RunLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "common/FileText.h"
#include "common/PrivateFile.h"

namespace pagora {

namespace {

// More runs than this in one second would be a fault of their own; the run goes on without a
// file then.
constexpr int kMaxNameAttempts = 1000;

}  // namespace

RunLog::~RunLog() { Close(); }

std::string RunLog::FileName(const DateTimeValue& runStart, int attempt) {
    const std::string stem = runStart.FormatDateTime(kLogFileNameFormat);
    return attempt <= 1 ? stem + ".log" : stem + "-" + std::to_string(attempt) + ".log";
}

bool RunLog::Open(const std::string& directory, const DateTimeValue& runStart) {
    Close();
    std::lock_guard lock(mMutex);
    mName.clear();
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string name = FileName(runStart, attempt);
        // Only a new file: another run's log under this name (or a link planted there) stays
        // as it is. Members' names and numbers: readable by the installation's group only.
        mFd = OpenPrivateFile(directory + "/" + name, O_WRONLY | O_EXCL | O_NOFOLLOW);
        if (mFd >= 0) {
            mName = name;
            // The new name itself must outlive a power cut, not only the lines behind it.
            SyncDirectory(directory);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void RunLog::LogLine(const std::string& text) {
    std::lock_guard lock(mMutex);
    const DateTimeValue now = mNow ? DateTimeValue::FromLocalSeconds(mNow()) : DateTimeValue::Now();
    const std::string line = now.FormatDateTime(kLogTimeFormat) + " > " + text;
    if (mFd >= 0) {
        // On the disk before the caller goes on: the line of a confirmed SMS must outlive a
        // power cut that comes while the modem sends the next one.
        WriteFully(mFd, line + "\r\n");
        while (::fdatasync(mFd) != 0 && errno == EINTR) {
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
