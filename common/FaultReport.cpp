#include "common/FaultReport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace pagora {

void JournalLine(const std::string& utf8) {
    const std::string line = utf8 + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nobody listens: nothing to be done about it
        written += static_cast<std::size_t>(n);
    }
}

void RunFaultCommand(const std::string& program, const std::string& kind,
                     const std::string& subject, const std::string& sentence,
                     std::uint32_t limitMs) {
    if (program.empty()) return;
    std::vector<std::string> argv = {program, kind, subject, sentence};
    std::vector<char*> pointers;
    for (std::string& word : argv) pointers.push_back(word.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        JournalLine("Störungsbefehl " + program +
                    " konnte nicht gestartet werden: " + std::strerror(error));
        return;
    }
    JournalLine("Störungsbefehl gestartet: " + program + " " + kind + " '" + subject + "'");
    try {
        std::thread([pid, program, limitMs] {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
            int status = 0;
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    JournalLine("Störungsbefehl " + program + " nach " +
                                std::to_string(limitMs / 1000) + " s abgebrochen");
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the command runs on unwatched; the launcher reaps no one else's child.
    }
}

}  // namespace pagora
