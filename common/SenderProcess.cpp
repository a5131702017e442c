#include "common/SenderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "common/FormatConstants.h"
#include "common/ProgramDirectory.h"
#include "common/Scrambler.h"
#include "common/Spawn.h"

extern char** environ;

namespace pagora {

namespace {

std::mutex& ExtraMutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, std::string>& ExtraVariables() {
    static auto* const variables = new std::map<std::string, std::string>;
    return *variables;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// A child we stopped waiting for is still reaped when it ends, so no zombie stays behind.
void ReapLater(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread: the child stays a zombie until the monitor ends; nothing else to do.
    }
}

void Drain(int fd) {
    char sink[4096];
    while (read(fd, sink, sizeof sink) > 0) {
    }
}

// Waits for the child while reading and discarding its output, so a talkative sender never
// blocks on a full pipe. True when it ended (status filled) within the limit.
bool WaitDraining(pid_t pid, int outputFd, std::uint32_t limitMs, int& status) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    const int processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool outputOpen = outputFd >= 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (processFd >= 0) close(processFd);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            if (processFd >= 0) close(processFd);
            return false;
        }
        pollfd watched[2];
        nfds_t count = 0;
        if (outputOpen) watched[count++] = {outputFd, POLLIN, 0};
        if (processFd >= 0) watched[count++] = {processFd, POLLIN, 0};
        // Without a process descriptor the exit is noticed on the next tick.
        const int tick = processFd >= 0 ? static_cast<int>(std::min<long long>(left, 60000))
                                        : static_cast<int>(std::min<long long>(left, 100));
        const int ready = poll(watched, count, tick);
        if (ready > 0 && outputOpen && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char sink[65536];
            const ssize_t got = read(outputFd, sink, sizeof sink);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                outputOpen = false;  // every writer closed it
            }
        }
    }
}

}  // namespace

void AddSenderEnvironment(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(ExtraMutex());
    ExtraVariables()[name] = value;
}

std::vector<std::string> SenderEnvironment() {
    std::map<std::string, std::string> extra;
    {
        std::lock_guard<std::mutex> lock(ExtraMutex());
        extra = ExtraVariables();
    }
    static const std::string kHiddenName = "PAGORA_SENDER_HIDDEN";
    static const std::string kHiddenValue = "1";
    extra.insert_or_assign(kHiddenName, kHiddenValue);
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const std::string name =
            equals ? std::string(*entry, static_cast<std::size_t>(equals - *entry))
                   : std::string(*entry);
        if (extra.count(name) == 0) {
            environment.emplace_back(*entry);
        }
    }
    for (const auto& [name, value] : extra) {
        std::string line;
        line.reserve(name.size() + 1 + value.size());
        line.append(name).append(1, '=').append(value);
        environment.push_back(std::move(line));
    }
    return environment;
}

SenderRun RunSender(const std::string& program, const std::vector<std::string>& args,
                    std::uint32_t limitMs) {
    SenderRun run;
    std::vector<std::string> argv;
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = SenderEnvironment();
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> environmentPointers = Pointers(environment);

    int output[2] = {-1, -1};
    const bool havePipe = pipe2(output, O_CLOEXEC) == 0;
    if (havePipe) {
        // Our end must never block the waiting loop.
        fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
    }

    pid_t pid = -1;
    const int spawned = SpawnChild(pid, program, argvPointers.data(), environmentPointers.data(),
                                   havePipe ? output[1] : -1);
    if (havePipe) {
        close(output[1]);
    }
    if (spawned != 0) {
        if (havePipe) close(output[0]);
        return run;
    }
    run.started = true;
    int status = 0;
    if (WaitDraining(pid, havePipe ? output[0] : -1, limitMs, status)) {
        run.finished = true;
        run.exitCode = ExitCodeOf(status);
        if (havePipe) Drain(output[0]);
    } else {
        ReapLater(pid);
    }
    if (havePipe) {
        close(output[0]);
    }
    return run;
}

std::uint32_t SenderRunLimitMs(int recipients, std::int32_t timeoutMs, std::int32_t waitMs) {
    constexpr std::uint64_t kMarginMs = 120000;
    constexpr std::uint64_t kLeastMs = 300000;
    const auto positive = [](std::int64_t value) {
        return static_cast<std::uint64_t>(value > 0 ? value : 0);
    };
    const std::uint64_t each = positive(timeoutMs) + positive(waitMs);
    const std::uint64_t limit = positive(recipients) * each + kMarginMs;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::max(limit, kLeastMs), std::numeric_limits<std::uint32_t>::max() / 2));
}

std::string AlarmSenderArgument(const std::string& loopName) {
    std::string argument = Scrambled(loopName);
    const std::size_t zero = argument.find('\0');
    if (zero != std::string::npos) {
        argument.resize(zero);
    }
    return argument;
}

std::vector<std::string> TestSenderArguments(const std::string& number) {
    return {Scrambled(kTestMarker), number};
}

std::string SenderProgramPath() { return ProgramDirectory() + "/pagosend"; }

SenderRun StartSender(const std::vector<std::string>& args) {
    return RunSender(SenderProgramPath(), args);
}

}  // namespace pagora
