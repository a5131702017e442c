/*
 * Decides whether a monitor may start and decodes its configuration, at the start and again on a
 * reload. At the start the instance lock comes first, then the two files, and each refusal shows a
 * warning and ends the process. A reload reads and decodes the same file but hands its reason back
 * as text, so the caller can keep the loops it has. Both work through StartupChecks, whose system
 * version locks a directory, reads files and exits.
 */
#include "monitor/engine/Startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/Cp1252.h"
#include "common/FileText.h"
#include "common/FormatConstants.h"
#include "common/MessageReporter.h"
#include "common/ProgramDirectory.h"

namespace pagora {

std::optional<Configuration> LoadConfiguration(StartupChecks& checks) {
    // The return value matters only where EndProcess comes back: the caller then gets no
    // configuration and runs no further check.
    const auto refuse = [&checks](const std::string& caption, const std::string& text) {
        checks.ShowWarning(caption, text);
        checks.EndProcess(0);
        return std::optional<Configuration>{};
    };

    // Taken before any file is looked at, so a second monitor is told that one is running already
    // and not that a file is missing or damaged. A non-empty problem means the lock itself could
    // not be used, which gets its own exit code.
    const LockAttempt lock = checks.AcquireInstanceLock();
    if (!lock.acquired && !lock.problem.empty()) {
        checks.ShowWarning(kConfigurationCaption, lock.problem);
        checks.EndProcess(kLockFailureExitCode);
        return std::nullopt;
    }
    if (!lock.acquired) return refuse(kConfigurationCaption, kAlreadyRunningMessage);

    const std::optional<std::string> content = checks.ReadProgramFile(kMonitorConfigFileName);
    if (!content) return refuse(kConfigurationCaption, kNotConfiguredMessage);
    // The monitor only makes sure the alarm plan is there; the sender reads it.
    if (!checks.CanOpenProgramFile(kPlanFileName)) {
        return refuse(kConfigurationCaption, kNotConfiguredMessage);
    }

    ConfigurationResult result = DecodeConfigurationFile(*content);
    if (result.problem != ConfigurationProblem::None) {
        return refuse(ProblemCaption(result.problem), ProblemMessage(result.problem));
    }
    return std::move(result.configuration);
}

ReloadAttempt ReloadConfiguration(StartupChecks& checks) {
    const std::string file = kMonitorConfigFileName;
    const std::optional<std::string> content = checks.ReadProgramFile(file);
    if (!content) return {std::nullopt, "Die Datei " + file + " kann nicht gelesen werden"};
    ConfigurationResult result = DecodeConfigurationFile(*content);
    // A text that ends before its settings (a file cut short) would run with no loops at all;
    // a reload keeps the loops that work instead.
    if (result.problem == ConfigurationProblem::None &&
        result.configuration.version != kFormatVersion) {
        // Version 0 is reported as a damaged file, any other unexpected version as an unknown
        // format with its number in the sentence.
        result.problem = result.configuration.version == 0 ? ConfigurationProblem::Damaged
                                                           : ConfigurationProblem::UnknownVersion;
    }
    switch (result.problem) {
        case ConfigurationProblem::None:
            return {std::move(result.configuration), {}};
        case ConfigurationProblem::UnknownVersion:
            return {std::nullopt, "Die Datei " + file + " hat ein unbekanntes Format (Version " +
                                      std::to_string(result.configuration.version) + ")"};
        case ConfigurationProblem::Damaged:
            break;
    }
    return {std::nullopt, "Die Datei " + file + " ist beschädigt"};
}

namespace {

// Compares the names byte for byte and returns the first match. The pointer leads into the
// caller's vector and holds only as long as that vector is unchanged.
const LoopEntry* FindLoop(const std::vector<LoopEntry>& loops, const std::string& name) {
    for (const LoopEntry& loop : loops) {
        if (loop.name == name) return &loop;
    }
    return nullptr;
}

void AppendNames(std::string& text, const char* label, const std::vector<std::string>& names) {
    if (names.empty()) return;
    text += std::string("; ") + label + ": ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "'" : ", '") + Cp1252ToUtf8(names[i]) + "'";
    }
}

}  // namespace

// With A, B, C before and A, B with other tones, D after, the sentence ends in "3 Schleifen; neu:
// 'D'; geändert: 'B'; entfallen: 'C'". Loops are matched by name alone, so a renamed loop shows up
// as both new and gone, and a mere change of order is not mentioned.
std::string DescribeReload(const std::vector<LoopEntry>& before, const Configuration& after) {
    std::vector<std::string> added, changed, gone;
    for (const LoopEntry& loop : after.loops) {
        const LoopEntry* old = FindLoop(before, loop.name);
        if (old == nullptr) {
            added.push_back(loop.name);
        } else if (!SameTones(*old, loop)) {
            changed.push_back(loop.name);
        }
    }
    // Needs a pass of its own, since the loop above visits only names that still exist.
    for (const LoopEntry& loop : before) {
        if (FindLoop(after.loops, loop.name) == nullptr) gone.push_back(loop.name);
    }
    std::string text = "Konfiguration neu geladen: " + std::to_string(after.loops.size()) +
                       (after.loops.size() == 1 ? " Schleife" : " Schleifen");
    AppendNames(text, "neu", added);
    AppendNames(text, "geändert", changed);
    AppendNames(text, "entfallen", gone);
    return text;
}

namespace {

// flock()s the descriptor without waiting; keeps it open when locked, closes it otherwise.
int LockDescriptor(int fd, std::string* failure) {
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return fd;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(fd);
    // EWOULDBLOCK means that the lock is held elsewhere. It leaves the text empty, which
    // AcquireInstanceLock reads as a monitor already running.
    if (failure != nullptr) {
        *failure = error == EWOULDBLOCK ? std::string() : "flock: " + ErrnoReason(error);
    }
    return -1;
}

// Must be called right after the failed open, while errno still holds its reason.
int OpenFailed(std::string* failure) {
    if (failure != nullptr) *failure = "open: " + ErrnoReason(errno);
    return -1;
}

}  // namespace

int TryLockDirectory(const std::string& directory, std::string* failure) {
    // The path as configured must be the directory itself, not a link to another one.
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return OpenFailed(failure);
    return LockDescriptor(fd, failure);
}

namespace {

// A directory or a FIFO of that name is not a file that can be read.
int OpenForReading(const std::string& path) { return OpenDataFile(path, O_RDONLY); }

}  // namespace

SystemStartupChecks::SystemStartupChecks(MessageReporter& reporter)
    : SystemStartupChecks(reporter, DataDirectory(), DataDirectory()) {}

SystemStartupChecks::SystemStartupChecks(MessageReporter& reporter, std::string directory,
                                         std::string lockDirectory)
    : mReporter(reporter),
      mDirectory(std::move(directory)),
      mLockDirectory(std::move(lockDirectory)) {}

LockAttempt SystemStartupChecks::AcquireInstanceLock() {
    // The descriptor is deliberately never closed: the lock lasts until the process ends, and
    // the kernel releases it however the process ends.
    std::string failure;
    // A second call in the same process would fail as if another monitor ran, because flock treats
    // each open of the directory as a separate holder.
    if (TryLockDirectory(mLockDirectory, &failure) >= 0) return {true, {}};
    if (failure.empty()) return {false, {}};
    return {false, "Das Verzeichnis " + mLockDirectory +
                       " kann nicht geöffnet oder gesperrt werden (" + failure +
                       "). Ohne Sperre kann nicht sichergestellt werden, dass nur ein 'Zelvano "
                       "Pagora' läuft."};
}

// An empty file yields an empty string, which differs from no value.
std::optional<std::string> SystemStartupChecks::ReadProgramFile(const std::string& fileName) {
    const int fd = OpenForReading(mDirectory + "/" + fileName);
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
            // A read error discards what has been collected, so the decoder never sees half a
            // file. An interrupted read is simply tried again.
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return content;
}

bool SystemStartupChecks::CanOpenProgramFile(const std::string& fileName) {
    const int fd = OpenForReading(mDirectory + "/" + fileName);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void SystemStartupChecks::ShowWarning(const std::string& caption, const std::string& text) {
    mReporter.Show(caption, text, MessageIcon::Warning);
}

// std::exit runs the destructors of static objects but not those of locals still on the stack.
void SystemStartupChecks::EndProcess(int exitCode) { std::exit(exitCode); }

}  // namespace pagora
