/*
 * Decides whether the monitor may start and delivers its configuration. LoadConfiguration takes
 * the instance lock, reads and decodes the monitor's file and checks that the plan file opens; the
 * first failure shows a warning and requests the end of the process. It reaches the system only
 * through StartupChecks, which LinuxStartupChecks implements with flock, plain file reads and the
 * message reporter.
 */
#include "monitor/core/Startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/MessageReporter.h"
#include "common/ProgramDirectory.h"

namespace pagora {

std::optional<Configuration> LoadConfiguration(StartupChecks& checks) {
    const auto refuse = [&checks](const std::string& caption, const std::string& text) {
        checks.ShowWarning(caption, text);
        checks.EndProcess(0);
        // Reached only if EndProcess returns, which the Linux implementation does not do; the
        // caller then gets an empty result.
        return std::optional<Configuration>{};
    };

    // The lock comes before any file is read, so a second instance reports that one is already
    // running, whatever state its files are in.
    if (!checks.AcquireInstanceLock()) return refuse(kConfigurationCaption, kAlreadyRunningMessage);

    const std::optional<std::string> content = checks.ReadProgramFile(kMonitorConfigFile);
    if (!content) return refuse(kConfigurationCaption, kNotConfiguredMessage);
    // The monitor only makes sure the alarm plan is there; the sender reads it.
    if (!checks.CanOpenProgramFile(kPlanConfigFile)) {
        return refuse(kConfigurationCaption, kNotConfiguredMessage);
    }

    ConfigurationResult result = DecodeConfigurationFile(*content);
    if (result.problem != ConfigurationProblem::None) {
        return refuse(ProblemCaption(result.problem), ProblemMessage(result.problem));
    }
    return std::move(result.configuration);
}

std::string InstanceLockPath() {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && runtimeDir[0] != '\0') {
        return std::string(runtimeDir) + "/ZELVANOPAGORA.lock";
    }
    // Without a runtime directory the user id keeps the users' locks apart in the shared /tmp: uid
    // 1000 gets /tmp/ZELVANOPAGORA-1000.lock.
    return "/tmp/ZELVANOPAGORA-" + std::to_string(getuid()) + ".lock";
}

// Returns the descriptor that holds the lock, or -1 if the file cannot be opened or locked. The
// caller owns it, and closing it gives the lock up. O_CLOEXEC keeps it out of programs started
// later, which would otherwise hold the lock beyond this process.
int TryLockFile(const std::string& path) {
    // O_NOFOLLOW: in a shared /tmp a planted symlink must not make us create or lock a file
    // elsewhere.
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    int locked;
    do {
        // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the start; only an
        // interruption by a signal is retried.
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// A directory of that name is not a file that can be read.
int OpenForReading(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    // Opening a directory with O_RDONLY succeeds, so the type has to be checked on the open
    // descriptor.
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

LinuxStartupChecks::LinuxStartupChecks(MessageReporter& reporter)
    : LinuxStartupChecks(reporter, ProgramDirectory(), InstanceLockPath()) {}

LinuxStartupChecks::LinuxStartupChecks(MessageReporter& reporter, std::string directory,
                                       std::string lockPath)
    : reporter_(reporter), directory_(std::move(directory)), lockPath_(std::move(lockPath)) {}

bool LinuxStartupChecks::AcquireInstanceLock() {
    // The descriptor is deliberately never closed: the lock lasts until the process ends, and
    // the kernel releases it however the process ends.
    return TryLockFile(lockPath_) >= 0;
}

// An empty file gives an empty string, while nullopt means that it could not be opened or read.
std::optional<std::string> LinuxStartupChecks::ReadProgramFile(const std::string& fileName) {
    const int fd = OpenForReading(directory_ + "/" + fileName);
    if (fd < 0) return std::nullopt;
    std::string content;
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            content.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            // A read error discards what was collected so far, so a partial file never reaches the
            // decoder.
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return content;
}

bool LinuxStartupChecks::CanOpenProgramFile(const std::string& fileName) {
    const int fd = OpenForReading(directory_ + "/" + fileName);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void LinuxStartupChecks::ShowWarning(const std::string& caption, const std::string& text) {
    reporter_.Show(caption, text, MessageIcon::Warning);
}

void LinuxStartupChecks::EndProcess(int exitCode) { std::exit(exitCode); }

}  // namespace pagora
