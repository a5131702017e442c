#pragma once
// The monitor's start-up checks: one instance only, both configuration files present, and
// SMSConfig1.dat loaded. Every failure shows a message and ends the process with exit code 0.

#include <optional>
#include <string>
#include <vector>

#include "common/FormatConstants.h"
#include "detector/Configuration.h"

namespace pagora {

class MessageReporter;

// Outcome of taking the instance lock: taken, held by another monitor (problem empty), or
// unusable for another reason (problem says which, in German).
struct LockAttempt {
    bool acquired = false;
    std::string problem;
};

// Exit code when the instance lock cannot be used at all: not a second monitor, a fault.
inline constexpr int kLockFailureExitCode = 1;

// What the checks need from the platform; tests pass a fake that records instead of exiting.
class StartupChecks {
public:
    virtual ~StartupChecks() = default;
    // Whether this process is now the only monitor; the guard is held for the process life.
    virtual LockAttempt AcquireInstanceLock() = 0;
    // Whole content of a file in the program directory, or nothing when it cannot be opened.
    virtual std::optional<std::string> ReadProgramFile(const std::string& fileName) = 0;
    // Whether a file in the program directory can be opened for reading.
    virtual bool CanOpenProgramFile(const std::string& fileName) = 0;
    // Modal warning without owner window (UTF-8 texts).
    virtual void ShowWarning(const std::string& caption, const std::string& text) = 0;
    // Ends the process; the real one does not return.
    virtual void EndProcess(int exitCode) = 0;
};

// Instance guard, file checks and parsing, in that order. Returns the configuration, or
// nothing after a message and EndProcess(0), or EndProcess(kLockFailureExitCode) when the
// lock cannot be used (only a fake EndProcess returns).
std::optional<Configuration> LoadConfiguration(StartupChecks& checks);

// A reload of the running monitor: SMSConfig1.dat read and decoded again, without the lock,
// the plan check or a message. `problem` (German, one sentence) says why nothing was loaded.
struct ReloadAttempt {
    std::optional<Configuration> configuration;
    std::string problem;
};
ReloadAttempt ReloadConfiguration(StartupChecks& checks);

// One German sentence for the journal on what a reload changed: the number of loops and the
// names of those added, changed (tones) and gone (UTF-8).
std::string DescribeReload(const std::vector<LoopEntry>& before, const Configuration& after);

// The monitor's instance lock is the data directory itself: the group may write into it, but
// nobody but root can remove or replace it, so no deleted or planted file lets a second monitor
// start. A monitor of a build tree or a scratch installation locks its own directory.
// Opens `directory` (O_DIRECTORY, O_NOFOLLOW, close-on-exec, reading only) and flock()s it
// without waiting. Returns the descriptor that holds the lock, or -1: `failure` stays empty
// when another process holds the lock and says why otherwise.
int TryLockDirectory(const std::string& directory, std::string* failure = nullptr);

// The monitor's checks: flock on the data directory (never released before the process ends),
// files in that directory, messages through the reporter, std::exit.
class SystemStartupChecks final : public StartupChecks {
public:
    explicit SystemStartupChecks(MessageReporter& reporter);
    SystemStartupChecks(MessageReporter& reporter, std::string directory,
                        std::string lockDirectory);

    LockAttempt AcquireInstanceLock() override;
    std::optional<std::string> ReadProgramFile(const std::string& fileName) override;
    bool CanOpenProgramFile(const std::string& fileName) override;
    void ShowWarning(const std::string& caption, const std::string& text) override;
    void EndProcess(int exitCode) override;

private:
    MessageReporter& mReporter;
    std::string mDirectory;
    std::string mLockDirectory;
};

}  // namespace pagora
